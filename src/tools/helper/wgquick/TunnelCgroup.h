#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hv::wgquick {

// Where the tunnel's daemon (wireguard-go) and HalvernHelper's runs live in the machine's cgroup
// tree. Started for a member of the group, either would be born in that member's cgroup, which the
// member's session may freeze, kill or limit (systemd delegates a user's cgroups to that user): a
// helper frozen there holds the tunnel lock from everyone, one killed there leaves the tunnel half
// built, and every user's traffic would go with a daemon killed there.
//
// On a cgroup v2 hierarchy (at /sys/fs/cgroup, or at /sys/fs/cgroup/unified beside v1 controllers)
// the process moves itself into a cgroup of the tunnel's own, root's: HalvernHelper before it waits
// for the tunnel lock, and the wg-quick program before it starts the daemon, which is then born
// there. The hierarchies of v1 controllers are left alone: systemd delegates none of them to a user,
// so a process's place there is the administrator's choice, not the caller's.
//
// Nothing here stops the tunnel: a hierarchy that is missing, read-only or refuses the move leaves
// the process where it was, and says why.
class TunnelCgroup {
public:
    static constexpr const char* kName = "halvern-tunnel";

    // Moves the calling process, all its threads, into the tunnel's cgroup. Nothing when it is there
    // (or there is no v2 hierarchy); else the step that failed and why.
    static std::optional<std::string> join();
    // The calling process's cgroup in the v2 hierarchy, or nothing where there is none.
    static std::optional<std::filesystem::path> current();
    // Moves the calling process into `group` (a folder of the v2 hierarchy); the reason when it could
    // not.
    static std::optional<std::string> moveTo(const std::filesystem::path& group);
    // join(), traced as a step before the daemon starts; a failure is told.
    static void enterBeforeTheDaemon();
};

} // namespace hv::wgquick
