#include "vpn/ConnectAttempt.h"

#include "common/Log.h"
#include "common/TextDescription.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVVpnManagerError.h"

namespace hv {

namespace {
constexpr const char* noMoreServersText =
    "Selected VPN Serves are not available at the moment. Please try a different location";
constexpr const char* keysNotRegeneratedText = "Couldn't regenerate keys for user automatically";
constexpr const char* dnsNotSetText =
    "The VPN was not connected: Halvern could not point your DNS at the VPN's DNS server, so your "
    "lookups would have gone outside the VPN (";
constexpr const char* restoreNotWrittenText =
    "The VPN was not connected: Halvern could not save what it needs to restore your network settings "
    "afterwards (";
} // namespace

HVVpnTunnelsManager::ConnectAttempt::ConnectAttempt(HVVpnTunnelsManager& tunnels, Generations::Ticket run,
                                                    HVErrorsCompletion completion)
    : tunnels_(tunnels), run_(std::move(run)), completion_(std::move(completion)) {}

template <typename Step, typename... Replaced>
auto HVVpnTunnelsManager::ConnectAttempt::then(Step step, Replaced... whenReplaced) {
    return run_.guard([self = shared_from_this(), step = std::move(step)](
                          auto&&... args) mutable { step(std::forward<decltype(args)>(args)...); },
                      std::move(whenReplaced)...);
}

void HVVpnTunnelsManager::ConnectAttempt::fail(const ApiErrors& errors) {
    tunnels_.setStatus(TunnelStatus::inactive);
    complete(completion_, errors);
}

void HVVpnTunnelsManager::ConnectAttempt::connect() {
    if (!tunnels_.currentCandidate()) {
        fail(errorsOf(HVVpnManagerError::noMoreTunnels));
        return;
    }
    if (cancelled()) {
        tunnels_.setStatus(TunnelStatus::inactive);
        logDebug("[VPN] -> Connection was cancelled.");
        tunnels_.crashReporter_.logMessage("A connection was cancelled");
        complete(completion_, errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    tunnels_.setStage(TunnelConnectionStage::launchingHelper);
    tunnels_.helperDisconnectBeforeUp(then([this](const std::optional<HVError>& error, const std::string&) {
        // Another user's tunnel came up since the connect's own check: an "up" would be refused too.
        if (HelperAnswer::kindOf(error) == HelperAnswer::Kind::anotherUsersTunnel) {
            fail({ApiError::object(*error)});
            return;
        }
        bringUp();
    }));
}

void HVVpnTunnelsManager::ConnectAttempt::bringUp() {
    if (cancelled()) {
        fail(errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    tunnels_.prepareIPv6RestoreScript();
    logDebug("[HVVPNTunnelsManager] -> current tunnel status " +
             std::string(toString(tunnels_.tunnelStatus.get())));
    // The list is not meant to change during an attempt; if it did, the position may be gone.
    const auto candidate = tunnels_.currentCandidate();
    if (!candidate) {
        fail(errorsOf(HVVpnManagerError::noMoreTunnels));
        return;
    }
    // The way back is written before anything changes on the machine: a tunnel up without it could
    // not be undone after a crash.
    if (const auto failure = tunnels_.restore_.writeIPv6RestoreScript()) {
        fail(textErrors(restoreNotWrittenText + *failure + "). Please free some disk space and try again."));
        return;
    }
    if (const auto text = candidate->wireguardConfiguration(tunnels_.keyManager_, tunnels_.settings_)) {
        tryConnecting(*text, tunnels_.dns_.serverFor(*candidate));
        return;
    }
    renderWithNewKeys(*candidate);
}

void HVVpnTunnelsManager::ConnectAttempt::renderWithNewKeys(const HVTunnelConfiguration& candidate) {
    // No private key on this device (or it is unusable): make a new pair, then render once more.
    tunnels_.keyManager_.reGenerateAndUpdatePublicKey(then([this, candidate](
                                                               const std::optional<ApiErrors>& errors) {
        if (const auto text = candidate.wireguardConfiguration(tunnels_.keyManager_, tunnels_.settings_)) {
            tryConnecting(*text, tunnels_.dns_.serverFor(candidate));
            return;
        }
        tunnels_.crashReporter_.logError(crashDomain, 10030, keysNotRegeneratedText);
        const ApiErrors shown = errors.value_or(ApiErrors{});
        // A helper this user cannot use is told once, by the connect's own error.
        if (tunnels_.alertPresenter_ && !HVVPNHelper::isAccessError(shown)) {
            tunnels_.alertPresenter_("Public Key Generation Error", shown);
        }
        // The attempt cannot go on: it ends here rather than staying `activating` for ever.
        fail(shown.empty() ? textErrors(keysNotRegeneratedText) : shown);
    }));
}

void HVVpnTunnelsManager::ConnectAttempt::tryConnecting(const std::string& configuration,
                                                        const std::string& dnsServerIp) {
    const std::uint64_t upTask = ++tunnels_.tunnelTasks_;
    tunnels_.helper_.connect(
        configuration,
        then([this, dnsServerIp](const std::optional<HVError>& error,
                                 const std::string& output) { onUp(error, output, dnsServerIp); },
             [&tunnels = tunnels_, upTask](const std::optional<HVError>&, const std::string&) {
                 tunnels.takeDownReplacedTunnel(upTask);
             }));
}

void HVVpnTunnelsManager::ConnectAttempt::onUp(const std::optional<HVError>& error, const std::string& output,
                                               const std::string& dnsServerIp) {
    if (error) {
        logDebug("[HVVPNTunnelsManager] -> error " + error->description + " while connecting: " + output);
        tunnels_.crashReporter_.logError(crashDomain, 1022,
                                         "Failed to connect " + error->description + ". Logs: " + output);
        complete(completion_,
                 cancelled() ? errorsOf(HVVpnManagerError::cancelled) : ApiErrors{ApiError::object(*error)});
        tunnels_.disconnect();
        return;
    }
    logDebug("[HVVPNTunnelsManager] -> starting wait timer until VPN is actually connected");
    tunnels_.setStage(TunnelConnectionStage::validating);
    tunnels_.validator_.validateConnection(
        tunnels_.tunnelConfigurationIndex_,
        then([this, dnsServerIp](bool verified) { onVerdict(verified, dnsServerIp); }));
}

void HVVpnTunnelsManager::ConnectAttempt::onVerdict(bool verified, const std::string& dnsServerIp) {
    // First of all: the coordinator finishes a cancelled attempt on this stage change.
    tunnels_.setStage(TunnelConnectionStage::validated);
    if (cancelled()) {
        logDebug("[HVVPNTunnelsManager] -> Ongoing connection was cancelled");
        tunnels_.crashReporter_.breadCrumb("VPN tunnel Manager", "Connection was cancelled.");
        return;
    }
    if (!verified) {
        tunnels_.portMemory_.resetLastSuccessfulPort();
        connectToNextServer();
        return;
    }
    if (dnsServerIp.empty()) {
        tunnels_.becomeActive();
        return;
    }
    setUpDns(dnsServerIp);
}

void HVVpnTunnelsManager::ConnectAttempt::setUpDns(const std::string& dnsServerIp) {
    ++tunnels_.tunnelTasks_;
    tunnels_.dns_.apply(dnsServerIp,
                        then([this](const std::optional<HVError>& error, const std::string& output) {
                            if (error) {
                                logDebug("Unable to setup DNS server values: logs " + quotedLiteral(output));
                                tunnels_.crashReporter_.logError(
                                    crashDomain, 1024, "Unable to setup DNS server values: logs " + output);
                                // Shown "Connected", the tunnel would carry everything but the lookups, which
                                // would go to the network's resolver in the clear and unfiltered: no
                                // connection rather than that one.
                                complete(completion_, textErrors(dnsNotSetText + error->description + ")."));
                                tunnels_.disconnect();
                                return;
                            }
                            tunnels_.becomeActive();
                        }));
}

void HVVpnTunnelsManager::ConnectAttempt::connectToNextServer() {
    if (cancelled()) {
        tunnels_.setStatus(TunnelStatus::inactive);
        const std::string text = "Connect to Next Server -> Returning with tunnel status: " +
                                 std::string(toString(tunnels_.tunnelStatus.get()));
        logDebug(text);
        tunnels_.crashReporter_.logMessage(text);
        complete(completion_, errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    ++tunnels_.tunnelConfigurationIndex_;
    logDebug("Connect to Next Server -> Next index: " + std::to_string(tunnels_.tunnelConfigurationIndex_));
    tunnels_.helperDisconnect(then([this](const std::optional<HVError>&, const std::string&) {
        tunnels_.pauseThen(failoverPause, then([this] {
                               if (!tunnels_.currentCandidate()) {
                                   logDebug("Connect to Next Server -> No more servers found");
                                   tunnels_.setStatus(TunnelStatus::inactive);
                                   tunnels_.crashReporter_.logError(
                                       crashDomain, 1026,
                                       "HVVPNTunnelsManager.connectToNextServer: No more servers");
                                   complete(completion_, textErrors(noMoreServersText));
                                   return;
                               }
                               logDebug("[VPN] -> A Location is about connect.");
                               connect();
                           }));
    }));
}

} // namespace hv
