#include "tools/helper/InProcessWgQuick.h"

#include "common/Log.h"
#include "common/Paths.h"
#include "common/UniqueFd.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelVerbs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

namespace hv {

namespace {

// What the verb's parts write to standard error themselves (a teardown step that failed, what a
// resolver tool said), kept in a memory file while the verb runs, so that it can go into the log
// in its place among the traced steps. A file, not a pipe: nothing the verb writes can block it.
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        std::fflush(stderr);
        saved_.reset(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
        file_.reset(::memfd_create("wg-quick-messages", MFD_CLOEXEC));
        if (!saved_ || !file_ || ::dup2(file_.get(), STDERR_FILENO) < 0) {
            // Left where they would have gone anyway: the caller's standard error.
            file_.reset();
        }
    }
    ~StandardErrorCapture() {
        if (file_) {
            std::fflush(stderr);
            ::dup2(saved_.get(), STDERR_FILENO);
        }
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Hands over every line written since the last call; `last` also an unfinished one.
    void drain(const std::function<void(const std::string&)>& line, bool last = false) {
        if (!file_) {
            return;
        }
        char buffer[4096];
        for (ssize_t got; (got = ::pread(file_.get(), buffer, sizeof buffer, offset_)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            offset_ += got;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            line(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        if (last && !pending_.empty()) {
            line(pending_);
            pending_.clear();
        }
    }

private:
    UniqueFd saved_;
    UniqueFd file_;
    off_t offset_ = 0;
    std::string pending_;
};

bool allRoot() {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    return ::getresuid(&ruid, &euid, &suid) == 0 && ::getresgid(&rgid, &egid, &sgid) == 0 && ruid == 0 &&
           euid == 0 && suid == 0 && rgid == 0 && egid == 0 && sgid == 0;
}

} // namespace

HVShellResult InProcessWgQuick::run(const std::vector<std::string>& argv, const std::string& searchPath) {
    HVShellResult result;
    result.exited = true;
    const std::string prefix = "[" + argv.front() + "] ";
    // As the program's output was: each line in the log while the verb runs, all of it the result.
    // Bytes that are not text are shown, not replaced by a claim that the run went well.
    auto said = [&](const std::string& line) {
        result.output += line + "\n";
        if (!line.empty()) {
            logInfo(prefix + escapeInvalidUtf8(line));
        }
    };
    // The verbs work on the machine's own folders, network and resolver. A root moved for the
    // helper's own files (a test's, unprivileged runs only) would leave their state and the machine's
    // apart: such a run does nothing.
    const bool movedRoot = !Paths::rootPrefix().empty();
    // What libc, libnftables and the libraries it opens read from the environment is the tool's,
    // and so is what every program the verb starts could be handed. The log's writer thread is
    // idle first: a thread reading the environment while it is rebuilt could read freed memory.
    LogDispatcher::shared().flush();
    ::clearenv();
    ::setenv("PATH", searchPath.c_str(), 1);
    StandardErrorCapture captured;
    {
        const wgquick::TraceSink sink([&](const std::string& line) {
            captured.drain(said);
            said(line);
        });
        if (!allRoot()) {
            wgquick::tell("not root: HalvernHelper must hold root's user and group ids for " +
                          HVShellExecuter::describe(argv));
            result.exitStatus = 1;
        } else if (movedRoot) {
            wgquick::tell("HALVERN_ROOT_PREFIX moves HalvernHelper's files but not the machine: " +
                          HVShellExecuter::describe(argv) + " refused");
            result.exitStatus = 1;
        } else {
            result.exitStatus =
                wgquick::TunnelVerbs().run(std::vector<std::string>(argv.begin() + 1, argv.end()));
        }
    }
    captured.drain(said, true);
    result.output = escapeInvalidUtf8(result.output);
    return result;
}

} // namespace hv
