#pragma once

#include <string>

namespace hv {

// The processor family this program was built for, fixed at build time (not read from the machine):
// it decides the names of the WireGuard tools shipped beside HalvernHelper.
class CPUArchitecture {
public:
    static bool isARM64Preferred();
    static std::string getMachineArchitectureName();

    // The tool names for an architecture name: "wg-arm64"/"wg-quick-arm64" for "arm64", else
    // "wg"/"wg-quick".
    static std::string wgTool(const std::string& architecture = getMachineArchitectureName());
    static std::string wgQuickTool(const std::string& architecture = getMachineArchitectureName());
};

} // namespace hv
