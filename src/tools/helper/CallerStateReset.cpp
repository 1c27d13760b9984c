#include "tools/helper/CallerStateReset.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

std::optional<std::string> CallerStateReset::apply() {
    ::umask(kUmask);
    // A file-size limit of the caller's would cut a root write short after its truncation: the
    // resolver written back in place would be left empty for every user. The helper and the tools
    // it starts (which inherit the limit) write with none, or do nothing at all.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &unlimited) != 0) {
        return std::string("the caller's file-size limit (ulimit -f) cannot be lifted (") +
               std::strerror(errno) + "); run HalvernHelper without one";
    }
    // A descriptor the caller left open is nothing the helper or a step of the tunnel may write to
    // or hand on to a daemon that outlives it.
    ::close_range(3, ~0U, 0);
    // What the caller blocked or ignored would hold or change the steps: a caller that ignores
    // SIGCHLD has the kernel reap the tools, so no tool's status could be read and every step would
    // count as failed, a tunnel that did come up included.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::signal(signal, SIG_DFL);
        }
    }
    // The caller's terminal reaches the helper whatever its user ids. Stopped (the suspend key, a
    // background job that touches the terminal), it would hold the tunnel lock for as long as the
    // caller likes, and every other user's connect and disconnect would wait; ended halfway (the
    // interrupt key, a closed terminal), it would leave the tunnel half built and nothing undone.
    // Every wait of the helper's has a deadline, so it goes on to its end.
    for (int terminalSignal : {SIGTSTP, SIGTTIN, SIGTTOU, SIGINT, SIGQUIT, SIGHUP}) {
        ::signal(terminalSignal, SIG_IGN);
    }
    if (::chdir("/") != 0) {
        return std::string("cannot change to /: ") + std::strerror(errno);
    }
    if (::setresgid(0, 0, 0) != 0) {
        return std::string("cannot set the group ids to root: ") + std::strerror(errno);
    }
    if (::setgroups(0, nullptr) != 0) {
        return std::string("cannot drop the supplementary groups: ") + std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace hv
