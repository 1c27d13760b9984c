#pragma once

namespace hv::wgquick {

// Where the tunnel's daemon (wireguard-go) runs in the machine's cgroup tree. Started for a member of
// the group, it would be born in that member's cgroup, which the member's session may freeze, kill
// or limit (systemd delegates a user's cgroups to that user): every user's traffic would go with it.
//
// On a cgroup v2 hierarchy (at /sys/fs/cgroup, or at /sys/fs/cgroup/unified beside v1 controllers)
// the process moves itself into a cgroup of the tunnel's own, root's, before it starts the daemon,
// which is then born there, and the rest of the run is out of the caller's reach as well. The
// hierarchies of v1 controllers are left alone: systemd delegates none of them to a user, so a
// process's place there is the administrator's choice, not the caller's.
//
// Nothing here stops the tunnel: a hierarchy that is missing, read-only or refuses the move leaves
// the daemon where it would have been, and the trace says why.
class DaemonCgroup {
public:
    static constexpr const char* kName = "halvern-tunnel";

    static void enter();
};

} // namespace hv::wgquick
