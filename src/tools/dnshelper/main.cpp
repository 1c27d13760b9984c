// HalvernDNSHelper: cleans up after a tunnel left behind (an app that ended without disconnecting,
// a crash, a power cut). Started by the desktop at login and by the application at start when it
// finds something left. No arguments; always exits 0.
#include "common/Log.h"
#include "common/Paths.h"
#include "tools/dnshelper/HVVPNHelper.h"
#include "tools/kit/ToolLogging.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

[[noreturn]] void finish() {
    hv::LogDispatcher::shared().flush();
    std::exit(0);
}

} // namespace

int main() {
    using namespace hv;
    installToolLogging("HalvernDNSHelper");

    std::error_code ec;
    const bool wgfileExists = std::filesystem::exists(Paths::wireguardRunFile(), ec);
    const std::filesystem::path path = Paths::resetDnsScript();
    const bool resetDNS = std::filesystem::exists(path, ec);
    if (resetDNS) {
        if (std::ifstream in(path, std::ios::binary); in) {
            std::ostringstream content;
            content << in.rdbuf();
            logDebug("DNS Entries\n" + content.str());
        }
    }
    // The resolver's backup outlives a reboot that emptied /run: the only trace left of a tunnel
    // that was up when the machine went off.
    const bool resolverBackup = std::filesystem::exists(Paths::resolverStateFile(), ec);
    if (!wgfileExists && !resetDNS && !resolverBackup) {
        finish();
    }

    HVVPNHelper::shared().disconnect([](const std::optional<HVError>&, const std::string&) {
        logDebug("Halvern Cleared wireguard connection file and Reset DNS");
        HVVPNHelper::shared().removeFiles(
            [](const std::optional<HVError>&, const std::string&) { finish(); });
    });
    finish();
}
