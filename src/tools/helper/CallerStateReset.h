#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// A setuid program inherits its caller's environment, resource limits, priority, OOM score,
// umask, working directory, group ids, supplementary groups, open descriptors and signal state,
// and hands them on to every program it starts as root, wireguard-go included, which outlives the
// run and carries every user's traffic. HalvernHelper drops them before it does anything else
// (no thread, file or log line comes earlier), so that nothing its caller's session does to its
// own processes decides how the helper or the tunnel runs:
// - the personality (setarch): Linux's own, no false kernel version, no 32-bit view,
// - the environment: only PATH, the system folders; a process run without raised privileges (root
//   running the helper itself, or a test) keeps the folders Paths trusts there,
// - resource limits: root's usual values (no CPU, data, address space, file size, process or lock
//   limit; an 8 MiB stack; 1024 descriptors, up to 524288; 8 MiB locked memory; no core file),
// - nice 0, the normal scheduling policy, the normal I/O class, every processor, oom_score_adj 0,
//   the kernel's default timer slack,
// - every thread started later gets an explicit 8 MiB stack instead of one sized by RLIMIT_STACK,
// - umask 077, working directory "/", real, effective and saved group id root, no supplementary
//   groups, no descriptor above standard error, no interval timer (alarm) running, no signal
//   blocked; every signal is back at its default but those a terminal sends (suspend, interrupt,
//   quit, hang-up, background access), which are ignored.
class CallerStateReset {
public:
    static constexpr unsigned kUmask = 077;
    static constexpr std::size_t kThreadStack = 8 * 1024 * 1024;
    // The kernel's default for a process of its own (50 µs).
    static constexpr unsigned long kTimerSlackNs = 50000;
    static constexpr const char* kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";

    struct Outcome {
        // Why the run cannot go on: a limit that would cut a root step short stays below root's.
        std::optional<std::string> failure;
        // What could not be reset but does not endanger the run (a container that denies root the
        // right to raise a priority, say), for the log once there is one.
        std::vector<std::string> notes;
    };

    static Outcome apply();
};

} // namespace hv
