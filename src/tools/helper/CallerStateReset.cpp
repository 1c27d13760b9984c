#include "tools/helper/CallerStateReset.h"

#include "common/Paths.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace hv {

namespace {

// The variables Paths reads in a process without raised privileges; a privileged one reads none.
constexpr std::array kTrustedVariables = {"HOME",           "XDG_CONFIG_HOME",     "XDG_DATA_HOME",
                                          "XDG_STATE_HOME", "HALVERN_ROOT_PREFIX", "HALVERN_LIBEXEC_DIR",
                                          "TMPDIR"};

// Done before any thread exists: rebuilding the environment while another thread reads it could
// hand that thread freed memory.
void resetEnvironment() {
    std::vector<std::pair<const char*, std::string>> kept;
    if (!Paths::isPrivileged()) {
        for (const char* name : kTrustedVariables) {
            if (const char* value = std::getenv(name)) {
                kept.emplace_back(name, value);
            }
        }
    }
    ::clearenv();
    ::setenv("PATH", CallerStateReset::kSystemPath, 1);
    for (const auto& [name, value] : kept) {
        ::setenv(name, value.c_str(), 1);
    }
}

struct Limit {
    int resource;
    rlim_t soft;
    rlim_t hard;
    const char* name;
    // Below its value a root step can be cut short: a caller's CPU or file-size limit kills the
    // helper or truncates the resolver halfway, a data, address-space or stack limit makes it fail
    // to allocate or crash, a descriptor limit makes an open fail that the step needs.
    bool required;
};

constexpr rlim_t kMiB = 1024 * 1024;

// What a root process of the machine has: the kernel's defaults and systemd's for system services.
constexpr std::array<Limit, 13> kRootLimits{{
    {RLIMIT_CPU, RLIM_INFINITY, RLIM_INFINITY, "CPU-time limit (ulimit -t)", true},
    {RLIMIT_FSIZE, RLIM_INFINITY, RLIM_INFINITY, "file-size limit (ulimit -f)", true},
    {RLIMIT_DATA, RLIM_INFINITY, RLIM_INFINITY, "data-size limit (ulimit -d)", true},
    {RLIMIT_AS, RLIM_INFINITY, RLIM_INFINITY, "address-space limit (ulimit -v)", true},
    {RLIMIT_STACK, 8 * kMiB, RLIM_INFINITY, "stack-size limit (ulimit -s)", true},
    {RLIMIT_NOFILE, 1024, 512 * 1024, "open-files limit (ulimit -n)", true},
    {RLIMIT_NPROC, RLIM_INFINITY, RLIM_INFINITY, "process limit (ulimit -u)", false},
    {RLIMIT_MEMLOCK, 8 * kMiB, 8 * kMiB, "locked-memory limit (ulimit -l)", false},
    {RLIMIT_LOCKS, RLIM_INFINITY, RLIM_INFINITY, "file-lock limit (ulimit -x)", false},
    {RLIMIT_RTTIME, RLIM_INFINITY, RLIM_INFINITY, "real-time limit (ulimit -R)", false},
    // A core file of the helper or of wireguard-go would hold the tunnel's private key.
    {RLIMIT_CORE, 0, 0, "core-file limit (ulimit -c)", true},
    {RLIMIT_NICE, 0, 0, "nice limit (ulimit -e)", false},
    {RLIMIT_RTPRIO, 0, 0, "real-time priority limit (ulimit -r)", false},
}};

std::optional<std::string> resetLimits(std::vector<std::string>& notes) {
    for (const Limit& limit : kRootLimits) {
        const rlimit wanted{limit.soft, limit.hard};
        if (::setrlimit(limit.resource, &wanted) == 0) {
            continue;
        }
        const int why = errno;
        // Raising a hard limit takes a right a container may deny root; the soft limit can still go
        // as high as the hard one allows.
        rlimit now{};
        if (::getrlimit(limit.resource, &now) == 0) {
            const rlimit best{std::min(limit.soft, now.rlim_max), now.rlim_max};
            if (::setrlimit(limit.resource, &best) == 0 && best.rlim_cur >= limit.soft) {
                continue;
            }
        }
        const std::string reason =
            std::string("the caller's ") + limit.name + " cannot be lifted (" + std::strerror(why) + ")";
        if (limit.required) {
            return reason + "; run HalvernHelper without one";
        }
        notes.push_back(reason);
    }
    return std::nullopt;
}

// A low priority, a background scheduling class, an idle I/O class or a single processor of the
// caller's would make every user's tunnel slow; a high OOM score would have the kernel kill the
// tunnel's daemon first. None of them stops a step, so a refusal is noted and the run goes on.
void resetPriority(std::vector<std::string>& notes) {
    auto note = [&](const char* what) { notes.push_back(std::string(what) + ": " + std::strerror(errno)); };
    if (::setpriority(PRIO_PROCESS, 0, 0) != 0) {
        note("cannot set nice 0");
    }
    const sched_param normal{};
    if (::sched_setscheduler(0, SCHED_OTHER, &normal) != 0) {
        note("cannot set the normal scheduling policy");
    }
    // IOPRIO_CLASS_NONE: the I/O priority follows the nice value again.
    if (::syscall(SYS_ioprio_set, 1 /* IOPRIO_WHO_PROCESS */, 0, 0) != 0) {
        note("cannot set the normal I/O priority");
    }
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        CPU_SET(cpu, &all);
    }
    if (::sched_setaffinity(0, sizeof all, &all) != 0) {
        note("cannot allow every processor");
    }
    // A timer slack of the caller's (any length, set through /proc/self/timerslack_ns) would make
    // every timed wait of the helper and of wireguard-go, which inherits it, end that much later: the
    // daemon would miss its own control socket's deadline, or carry its handshake and keepalive
    // timers late for every user. Zero would give back the default the caller's parent handed down.
    if (::prctl(PR_SET_TIMERSLACK, CallerStateReset::kTimerSlackNs, 0, 0, 0) != 0) {
        note("cannot set the timer slack");
    }
    const int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "0", 1) != 1) {
        note("cannot set oom_score_adj 0");
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

CallerStateReset::Outcome CallerStateReset::apply() {
    Outcome outcome;
    // A personality of the caller's (setarch) outlives the exec: a false kernel version (UNAME26)
    // would mislead the kernel-module detection, a 32-bit one the daemon's view of the machine, and
    // both would reach wireguard-go, which carries every user's traffic.
    if (::personality(PER_LINUX) < 0) {
        outcome.failure = std::string("cannot reset the caller's personality: ") + std::strerror(errno);
        return outcome;
    }
    resetEnvironment();
    ::umask(kUmask);
    if ((outcome.failure = resetLimits(outcome.notes))) {
        return outcome;
    }
    resetPriority(outcome.notes);
    // glibc sizes a new thread's stack from RLIMIT_STACK unless told: libnftables' parser would
    // overflow a small one.
    pthread_attr_t threads;
    if (::pthread_attr_init(&threads) != 0 || ::pthread_attr_setstacksize(&threads, kThreadStack) != 0 ||
        ::pthread_setattr_default_np(&threads) != 0) {
        outcome.failure = "cannot give new threads their stack size";
        return outcome;
    }
    ::pthread_attr_destroy(&threads);
    // A descriptor the caller left open is nothing the helper or a step of the tunnel may write to
    // or hand on to a daemon that outlives it.
    ::close_range(3, ~0U, 0);
    // Interval timers outlive an exec, and the kernel's own signal needs no right to reach a process
    // of root's: an alarm the caller set to ring halfway through a task would end the helper there,
    // once its signal is back at its default, and leave the tunnel half built. They go before the
    // signals come back.
    const itimerval off{};
    for (int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) {
        ::setitimer(timer, &off, nullptr);
    }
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
        outcome.failure = std::string("cannot change to /: ") + std::strerror(errno);
    } else if (::setresgid(0, 0, 0) != 0) {
        outcome.failure = std::string("cannot set the group ids to root: ") + std::strerror(errno);
    } else if (::setgroups(0, nullptr) != 0) {
        outcome.failure = std::string("cannot drop the supplementary groups: ") + std::strerror(errno);
    }
    return outcome;
}

} // namespace hv
