// HalvernDNSHelper: cleans up after a tunnel left behind (an app that ended without disconnecting,
// a crash, a power cut). Started by the desktop at login and by the application at start when it
// finds something left. No arguments; always exits 0.
#include "common/Log.h"
#include "common/Paths.h"
#include "common/StandardOptions.h"
#include "common/TunnelTraces.h"
#include "tools/kit/HelperRunner.h"
#include "tools/kit/ToolLogging.h"

#include <unistd.h>

int main(int argc, char** argv) {
    using namespace hv;
    if (const auto status = StandardOptions::answer(
            argc, argv, "",
            "Takes down a Halvern VPN tunnel of this user left behind by an application that ended without "
            "disconnecting, and puts back the DNS and IPv6 settings the tunnel changed. The desktop runs it "
            "at login; it changes nothing while no tunnel is left behind."))
        return *status;
    installToolLogging("HalvernDNSHelper");

    // A live tunnel that is not this user's, with its resolver and IPv6 changes, is its owner's: a
    // login of this user leaves it alone, and this user's own restore script waits until it is down.
    const auto verdict = TunnelTraces::judge(::getuid(), TunnelTraces::Places::system());
    if (verdict.finding == TunnelTraces::Finding::anotherUsersTunnel) {
        logInfo("The tunnel up belongs to " + verdict.whose() + "; nothing is changed");
    } else if (verdict.finding == TunnelTraces::Finding::leftBehind) {
        if (verdict.ownerGone) {
            logInfo("Left behind: " + verdict.abandonedBy() +
                    "; taking it down and restoring the resolver from its backup");
        } else {
            logInfo("Left behind: " + verdict.trace.string());
        }
        // "down" puts the resolver back with the tunnel; the IPv6 settings come back by the script
        // the application wrote. Neither failing stops the rest: each step puts back what it can.
        const HelperRunner helper;
        const std::filesystem::path script = Paths::resetIpv6Script();
        // The line below says the tunnel and its resolver are cleared: only a down that did so says it.
        const HelperAnswer down = helper.down();
        logDebug("[VPN] -> Disconnect ended");
        if (down.kind == HelperAnswer::Kind::anotherUsersTunnel) {
            // A tunnel of another user came up since the look above: theirs, as above.
            const auto now = TunnelTraces::judge(::getuid(), TunnelTraces::Places::system());
            logInfo("The tunnel up belongs to " + now.whose() + "; nothing is changed");
            LogDispatcher::shared().flush();
            return 0;
        }
        helper.runRestoreScript(script);
        if (!down.succeeded()) {
            logError("The tunnel left behind was not brought down: " + down.error->description);
        } else {
            logDebug("Halvern Cleared wireguard connection file and Reset DNS");
            if (verdict.ownerGone) {
                logInfo("Took down " + verdict.abandonedBy() + ", and restored the resolver from its backup");
            }
        }
        // A tunnel still up keeps its files: without its owner record nobody but root could take
        // it down.
        if (TunnelTraces::interfacePresent(TunnelTraces::Places::system())) {
            logWarning("The tunnel is still up; its files stay with it for the next clean-up");
        } else {
            helper.removeFiles();
        }
        helper.runRestoreScript(script);
    }
    LogDispatcher::shared().flush();
    return 0;
}
