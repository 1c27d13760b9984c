/*
 * Tells whether a tunnel left anything behind by probing its three state files by name and, only
 * when none of them may be there, asking about its link.
 */
#include "common/TunnelRemains.h"

#include "common/LinkLookup.h"

#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace hv {

namespace {

// Only a name that is certainly not there is nothing.
bool mayBeThere(const fs::path& file) {
    struct stat st {};
    // lstat does not follow links, so a dangling link at the name counts as there.
    return ::lstat(file.c_str(), &st) == 0 || errno != ENOENT;
}

} // namespace

bool TunnelRemains::any(const std::string& interfaceName, const fs::path& runDir,
                        const fs::path& resolverStateDir) {
    return mayBeThere(runDir / (interfaceName + ".name")) ||
           mayBeThere(runDir / (interfaceName + ".table")) ||
           mayBeThere(resolverStateDir / (interfaceName + ".dns")) || !LinkLookup::of(interfaceName).absent();
}

} // namespace hv
