#pragma once

#include "common/LinkLookup.h"
#include "tools/helper/HVVPNService.h"
#include "tools/helper/TunnelLock.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv {

// The command line of the root helper: `HalvernHelper <task> [argument]`, one WireGuard task per
// run. Results go to standard output; the exit status is one of HelperAnswer::ExitStatus: failure is
// 1, an unknown task exits 0, and a task that waited for the tunnel lock in vain ends tunnelBusy.
//
//   up -              the configuration (base64 of UTF-8) from standard input; it must pass
//                     WireguardConfigChecker. The configuration as an argument is refused (exit 1):
//                     a command line is readable by every user, and it would carry the private key
//   down, statistics, removeFiles, genkey
//   dnssetup <ip>     an IP literal only
//
// The tunnel belongs to the real uid that brought it up. While it is up, `up`, `down`, `dnssetup`,
// `removeFiles` and `statistics` of any other uid are refused (root always may) with the exit status
// HelperAnswer::ExitStatus::anotherUsersTunnel, as they are on a live hv0 without an owner record
// (root's own); `dnssetup` needs the caller's own tunnel up. A tunnel whose owner cannot be told (a
// lookup or read that failed) refuses them all with a failure. The first four tasks hold the tunnel
// lock (TunnelLock) for their whole run, and wait for it at most `Environment::lockWait`. A run
// started with raised privileges waits in the tunnel's own cgroup (TunnelCgroup), one run per caller
// at a time: the caller's others wait for their turn in the caller's cgroup. `up -` reads its
// configuration once it has its turn and before it becomes root, for at most
// HelperDeadlines::configurationRead: a caller that never writes it keeps no run of root's.
class HalvernHelper {
public:
    struct Environment {
        std::istream* input = nullptr;  // standard input (for "up -")
        std::ostream* output = nullptr; // standard output
        std::ostream* errors = nullptr; // the caller's standard error: a refusal is told there
        uid_t caller = 0;               // the real uid that started the helper
        // Makes the process root; returns setuid's result.
        std::function<int()> becomeRoot;
        // Creates the service once the process is root.
        std::function<std::unique_ptr<HVVPNService>()> makeService;
        // How long a task that changes the tunnel waits for another run's step to end.
        std::chrono::milliseconds lockWait = TunnelLock::kDefaultWait;
        // Takes the run out of its caller's cgroup before it waits for the tunnel lock; the reason
        // when it could not. Empty: the run stays where it is (one root started itself, a test).
        std::function<std::optional<std::string>()> leaveCallersCgroup;
        // How hv0 is looked up when whose the tunnel is is asked (a test's stand-in for the kernel).
        LinkLookupFunction linkLookup = LinkLookup::of;
    };

    // Largest base64 text accepted for "up" (the configuration limit, encoded).
    static constexpr std::size_t kMaxEncodedConfiguration = 4 * ((64 * 1024 + 2) / 3);

    // `args` includes the program's own path first.
    static int run(const std::vector<std::string>& args, const Environment& environment);

    // The process entry: installs the log sinks for the real user, then runs.
    static int main(int argc, char** argv);
};

} // namespace hv
