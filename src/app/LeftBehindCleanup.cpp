/*
 * Decides whether this user has a left-behind tunnel or resolver change and, if so, runs the
 * clean-up program with a time limit. start() spawns the program and hands its pid to a detached
 * thread that reaps it and records the outcome in a shared Child. run() blocks on Child's
 * condition variable; runIfNeeded() on the GUI thread spins a local event loop that the reaper
 * quits. Sharing Child lets the reaper write to it after the caller has given up.
 */
#include "app/LeftBehindCleanup.h"

#include "common/Log.h"
#include "common/Paths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv {

// One run of the program, shared between the caller and the thread that reaps it.
struct LeftBehindCleanup::Child {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool succeeded = false;
    QEventLoop* loop = nullptr; // told when it ends, while the caller waits in it
};

LeftBehindCleanup::LeftBehindCleanup(std::filesystem::path program,
                                     std::optional<TunnelTraces::Places> places)
    : program_(program.empty() ? Paths::libexecDir() / "HalvernDNSHelper" : std::move(program)),
      places_(places ? std::move(*places) : TunnelTraces::Places::system()) {}

bool LeftBehindCleanup::needed() const {
    const auto verdict = TunnelTraces::judge(::getuid(), places_);
    if (verdict.finding == TunnelTraces::Finding::anotherUsersTunnel)
        logInfo("[LeftBehindCleanup] -> the tunnel up belongs to " + verdict.whose() + "; it is left alone");
    else if (verdict.ownerGone)
        logInfo("[LeftBehindCleanup] -> " + verdict.abandonedBy() + " was left behind; it is taken down");
    // Only leftBehind counts. Another user's tunnel is logged and reported as nothing to do.
    return verdict.finding == TunnelTraces::Finding::leftBehind;
}

std::shared_ptr<LeftBehindCleanup::Child> LeftBehindCleanup::start() const {
    logInfo("[LeftBehindCleanup] -> running " + program_.string());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin and stdout go to /dev/null; stderr stays inherited from this process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string path = program_.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        logWarning("[LeftBehindCleanup] -> cannot start " + path + ": " + std::strerror(failed));
        return nullptr;
    }
    auto child = std::make_shared<Child>();
    std::thread([child, pid, path] {
        int status = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        // Only a normal exit with status 0 succeeds; death by a signal or a non-zero exit code
        // fails.
        const bool succeeded = reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (reaped != pid)
            logWarning("[LeftBehindCleanup] -> cannot wait for " + path + ": " + std::strerror(errno));
        else if (!succeeded)
            logWarning("[LeftBehindCleanup] -> " + path + " failed (wait status " + std::to_string(status) +
                       ")");
        // Results are published under the lock so a waiter cannot miss them between its check of
        // done and its wait. loop is read under the same lock, and quit is queued to the loop's
        // own thread.
        std::lock_guard lock(child->mutex);
        child->done = true;
        child->succeeded = succeeded;
        if (child->loop)
            QMetaObject::invokeMethod(child->loop, &QEventLoop::quit, Qt::QueuedConnection);
        child->ended.notify_all();
    }).detach();
    return child;
}

bool LeftBehindCleanup::run(std::chrono::milliseconds bound) const {
    const auto child = start();
    if (!child)
        return false;
    std::unique_lock lock(child->mutex);
    // The predicate covers spurious wakeups and a reaper that finished before the wait began. On
    // timeout the reaper still holds its own reference to Child.
    if (!child->ended.wait_for(lock, bound, [&] { return child->done; })) {
        logWarning("[LeftBehindCleanup] -> " + program_.string() +
                   " did not end in time; it goes on by itself");
        return false;
    }
    return child->succeeded;
}

bool LeftBehindCleanup::runIfNeeded(std::chrono::milliseconds bound) const {
    if (!needed())
        return true;
    logInfo("[LeftBehindCleanup] -> a tunnel or resolver change was left behind; cleaning up");
    auto* app = QCoreApplication::instance();
    // Off the application thread, or without an application, a plain blocking wait is used. Its
    // result is ignored: success means nothing is left, which needed() judges again.
    if (!app || QThread::currentThread() != app->thread()) {
        run(bound);
        return !needed();
    }
    const auto child = start();
    if (child) {
        QEventLoop loop;
        QTimer::singleShot(bound, &loop, &QEventLoop::quit);
        {
            std::lock_guard lock(child->mutex);
            // Setting loop only while not done, under the lock, closes the race with the reaper.
            // Either it already finished and exec is skipped, or it will see the loop and queue
            // quit.
            child->loop = child->done ? nullptr : &loop;
        }
        if (child->loop)
            loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        std::lock_guard lock(child->mutex);
        // Cleared before the local loop goes out of scope, so a reaper that finishes late finds no
        // loop to quit.
        child->loop = nullptr;
        if (!child->done)
            logWarning("[LeftBehindCleanup] -> " + program_.string() +
                       " did not end in time; it goes on by itself");
    }
    return !needed();
}

} // namespace hv
