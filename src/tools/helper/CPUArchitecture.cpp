/*
 * Chooses WireGuard tool names from the architecture fixed at compile time: aarch64 builds report
 * "arm64", every other build "x86_64".
 */
#include "tools/helper/CPUArchitecture.h"

namespace hv {

std::string CPUArchitecture::getMachineArchitectureName() {
#if defined(__aarch64__)
    return "arm64";
#else
    return "x86_64";
#endif
}

bool CPUArchitecture::isARM64Preferred() {
    return getMachineArchitectureName() == "arm64";
}

std::string CPUArchitecture::wgTool(const std::string& architecture) {
    // Any name but exactly "arm64", "x86_64" or "" included, gets the unsuffixed tool.
    return architecture == "arm64" ? "wg-arm64" : "wg";
}

std::string CPUArchitecture::wgQuickTool(const std::string& architecture) {
    return architecture == "arm64" ? "wg-quick-arm64" : "wg-quick";
}

} // namespace hv
