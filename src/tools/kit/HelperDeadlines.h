#pragma once

#include <chrono>
#include <string>

namespace hv {

// How long a HalvernHelper run, and each wait inside it, may take: one table, read by HalvernHelper
// for its own waits and by the application (HelperRunner) for how long it waits for each task.
//
// The waits nest. HalvernHelper is root, so the application cannot stop a run it gave up on: every
// wait inside a run ends, all of them one after the other included, a margin before the
// application's deadline for that task. The application then hears what HalvernHelper answers (a
// tunnel busy with another user's step as busy, never as "did not answer"), and a run it gave up on
// all the same (a machine stalled for longer than the margin) ends on its own soon after.
struct HelperDeadlines {
    using Duration = std::chrono::milliseconds;

    // HalvernHelper's own waits.

    // The configuration of `up` on standard input: its caller writes it at once, and a run must not
    // wait as root on a caller that never does.
    static constexpr Duration configurationRead{2000};
    // The caller's turn and the tunnel lock, together: long enough for another run's steps on a
    // loaded machine, short enough that a caller behind a hung one hears "busy" in time.
    static constexpr Duration lockWait{6000};
    // A system program one step runs (a resolver tool, `wg setconf`, `wg genkey`).
    static constexpr Duration program{2000};
    // A userspace WireGuard daemon taking connections on its control socket once started, or
    // gone once ended.
    static constexpr Duration daemonStart{5000};
    // One exchange with a daemon's control socket, connect to last byte.
    static constexpr Duration daemonAnswer{1000};
    // `wg show` for the statistics, when no control socket answers.
    static constexpr Duration wgShow{1000};
    // What the caller's standard error may still keep a run that could not go back to its caller.
    static constexpr Duration callerWrite{1000};

    // What a run needs beyond its waits (starting, logging, netlink), and what the application
    // allows for a loaded machine.
    static constexpr Duration margin{2000};

    // The application's deadline for each task: the longest chain of waits a run of it makes.
    // `up`: its configuration, the caller's turn and the lock, an old daemon ended, the new one
    // started, its settings and its mark (or the kernel's own `wg setconf`).
    static constexpr Duration upWaits =
        configurationRead + lockWait + program + daemonStart + 2 * daemonAnswer + callerWrite;
    // `down`: the lock, the resolver given back (two tools), the tunnel's mark asked of the daemon
    // or of `wg show`.
    static constexpr Duration downWaits = lockWait + 3 * program + callerWrite;
    // `dnssetup`: the lock, the resolver set (two tools) and a failed set undone (one more).
    static constexpr Duration dnssetupWaits = lockWait + 3 * program + callerWrite;
    // `statistics` takes no lock: the daemon asked, or `wg show` twice.
    static constexpr Duration statisticsWaits = daemonAnswer + 2 * wgShow;
    static constexpr Duration genkeyWaits = 2 * program;
    static constexpr Duration removeFilesWaits = lockWait + callerWrite;

    static constexpr Duration up = upWaits + margin;
    static constexpr Duration down = downWaits + margin;
    static constexpr Duration dnssetup = dnssetupWaits + margin;
    // Polled every 5 s: it must answer before the next poll is due.
    static constexpr Duration statistics = statisticsWaits + Duration{1000};
    static constexpr Duration genkey = genkeyWaits + margin;
    static constexpr Duration removeFiles = removeFilesWaits + margin;
    // The IPv6 restore script, a few steps of the user's own.
    static constexpr Duration restoreScript{10000};
};

static_assert(HelperDeadlines::statistics < std::chrono::seconds(5), "a statistics run outlives its period");

// A deadline as a message gives it: "2 s", or "1500 ms" where it is not whole seconds.
inline std::string durationText(std::chrono::milliseconds duration) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return whole * 1000 == duration.count() ? std::to_string(whole) + " s"
                                            : std::to_string(duration.count()) + " ms";
}

} // namespace hv
