#pragma once

// A process of a user for as long as the object lives, as a user's session holds them; its end kills
// it as logind's KillUserProcesses does. Needs root (it changes to the user's ids).
#include <csignal>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv::testing {

class SessionProcess {
public:
    SessionProcess(uid_t uid, gid_t gid) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
                ::execl("/bin/sleep", "sleep", "3600", static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
    }
    ~SessionProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    SessionProcess(const SessionProcess&) = delete;
    SessionProcess& operator=(const SessionProcess&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

} // namespace hv::testing
