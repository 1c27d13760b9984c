// HalvernDNSHelper: cleans up after a tunnel left behind (an app that ended without disconnecting,
// a crash, a power cut). Started by the desktop at login and by the application at start when it
// finds something left. No arguments; always exits 0.
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TunnelTraces.h"
#include "tools/dnshelper/HVVPNHelper.h"
#include "tools/kit/ToolLogging.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

[[noreturn]] void finish() {
    hv::LogDispatcher::shared().flush();
    std::exit(0);
}

} // namespace

int main() {
    using namespace hv;
    installToolLogging("HalvernDNSHelper");

    // Another user's live tunnel, with its resolver and IPv6 changes, is theirs: a login of this user
    // leaves it alone, and this user's own reset scripts wait until it is down.
    const auto verdict = TunnelTraces::judge(::getuid(), TunnelTraces::Places::system());
    if (verdict.finding == TunnelTraces::Finding::anotherUsersTunnel) {
        logInfo("The tunnel up belongs to another user (uid " + std::to_string(*verdict.owner) +
                "); nothing is changed");
        finish();
    }
    if (verdict.finding == TunnelTraces::Finding::nothing) {
        finish();
    }
    logInfo("Left behind: " + verdict.trace.string());
    const std::filesystem::path path = Paths::resetDnsScript();
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream content;
        content << in.rdbuf();
        logDebug("DNS Entries\n" + content.str());
    }

    HVVPNHelper::shared().disconnect([](const std::optional<HVError>&, const std::string&) {
        logDebug("Halvern Cleared wireguard connection file and Reset DNS");
        HVVPNHelper::shared().removeFiles(
            [](const std::optional<HVError>&, const std::string&) { finish(); });
    });
    finish();
}
