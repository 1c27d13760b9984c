#include "app/LeftBehindCleanup.h"

#include "common/Log.h"
#include "common/Paths.h"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hv {

LeftBehindCleanup::LeftBehindCleanup(std::filesystem::path program, std::vector<std::filesystem::path> traces)
    : program_(program.empty() ? Paths::libexecDir() / "HalvernDNSHelper" : std::move(program)),
      traces_(std::move(traces)) {
    if (traces_.empty())
        traces_ = {Paths::wireguardRunFile(), Paths::resetDnsScript(), Paths::resetIpv6Script(),
                   Paths::resolverStateFile()};
}

bool LeftBehindCleanup::needed() const {
    for (const auto& trace : traces_) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(trace, ec)))
            return true;
    }
    return false;
}

bool LeftBehindCleanup::run(std::chrono::milliseconds bound) const {
    logInfo("[LeftBehindCleanup] -> running " + program_.string());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string path = program_.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        logWarning("[LeftBehindCleanup] -> cannot start " + path + ": " + std::strerror(failed));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // It goes on without us: stopping it halfway would leave more behind than it found.
            logWarning("[LeftBehindCleanup] -> " + path + " did not end in time");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LeftBehindCleanup::runIfNeeded(std::chrono::milliseconds bound) const {
    if (!needed())
        return true;
    logInfo("[LeftBehindCleanup] -> a tunnel or resolver change was left behind; cleaning up");
    run(bound);
    return !needed();
}

} // namespace hv
