/*
 * Tells whether anything of an interface is left: its run-folder name or table file, its resolver
 * state file, or a live link of that name. The checks stop at the first remain found.
 */
#include "tools/helper/TunnelRemains.h"

#include <net/if.h>

namespace fs = std::filesystem;

namespace hv {

bool TunnelRemains::any(const std::string& interfaceName, const fs::path& runDir,
                        const fs::path& resolverStateDir) {
    std::error_code ec;
    return fs::exists(runDir / (interfaceName + ".name"), ec) ||
           fs::exists(runDir / (interfaceName + ".table"), ec) ||
           fs::exists(resolverStateDir / (interfaceName + ".dns"), ec) ||
           ::if_nametoindex(interfaceName.c_str()) != 0;
}

} // namespace hv
