#pragma once

#include <filesystem>
#include <string>

namespace hv {

// Whether anything a tunnel's `up` made is still there for a `down` to undo: its run file, the record
// of its routing table, the resolver's state (which outlives a reboot) or the link itself. wg-quick's
// `down`, HalvernHelper and the application ask the same question, so nobody starts a program that
// would find nothing to do. A place that cannot be looked at (a folder this user may not search)
// counts as holding something, and so does a link lookup that failed: only a `down` can tell.
class TunnelRemains {
public:
    static bool any(const std::string& interfaceName, const std::filesystem::path& runDir,
                    const std::filesystem::path& resolverStateDir);
};

} // namespace hv
