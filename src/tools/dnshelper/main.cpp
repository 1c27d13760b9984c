// HalvernDNSHelper: cleans up after a tunnel left behind (an app that ended without disconnecting,
// a crash, a power cut). Started by the desktop at login and by the application at start when it
// finds something left. No arguments; always exits 0.
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TunnelTraces.h"
#include "tools/kit/HelperRunner.h"
#include "tools/kit/ToolLogging.h"

#include <unistd.h>

int main() {
    using namespace hv;
    installToolLogging("HalvernDNSHelper");

    // Another user's live tunnel, with its resolver and IPv6 changes, is theirs: a login of this user
    // leaves it alone, and this user's own restore script waits until it is down.
    const auto verdict = TunnelTraces::judge(::getuid(), TunnelTraces::Places::system());
    if (verdict.finding == TunnelTraces::Finding::anotherUsersTunnel) {
        logInfo("The tunnel up belongs to another user (uid " + std::to_string(*verdict.owner) +
                "); nothing is changed");
    } else if (verdict.finding == TunnelTraces::Finding::leftBehind) {
        logInfo("Left behind: " + verdict.trace.string());
        // "down" puts the resolver back with the tunnel; the IPv6 settings come back by the script
        // the application wrote. Neither failing stops the rest: each step puts back what it can.
        const HelperRunner helper;
        const std::filesystem::path script = Paths::resetIpv6Script();
        // The line below says the tunnel and its resolver are cleared: only a down that did so says it.
        const HelperAnswer down = helper.down();
        logDebug("[VPN] -> Disconnect ended");
        helper.runRestoreScript(script);
        if (!down.succeeded()) {
            logError("The tunnel left behind was not brought down: " + down.error->description);
        } else {
            logDebug("Halvern Cleared wireguard connection file and Reset DNS");
        }
        helper.removeFiles();
        helper.runRestoreScript(script);
    }
    LogDispatcher::shared().flush();
    return 0;
}
