#include "vpn/ConnectAttempt.h"

#include "common/Log.h"
#include "common/TextDescription.h"
#include "vpn/ConnectionController.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVTunnelCandidates.h"
#include "vpn/HVVPNManager.h"
#include "vpn/HVVpnManagerError.h"
#include "vpn/HVVpnTunnelsManager.h"
#include "vpn/HelperFailureText.h"

namespace hv {

namespace {
constexpr const char* choiceCrashDomain = "HVVPNManager";
constexpr const char* tunnelCrashDomain = "HVVPNTunnelsManager";
constexpr const char* noMoreServersText =
    "Selected VPN Serves are not available at the moment. Please try a different location";
constexpr const char* keysNotRegeneratedText = "Couldn't regenerate keys for user automatically";
constexpr const char* dnsNotSetText =
    "The VPN was not connected: Halvern could not point your DNS at the VPN's DNS server, so your "
    "lookups would have gone outside the VPN: ";
constexpr const char* restoreNotWrittenText =
    "The VPN was not connected: Halvern could not save what it needs to restore your network settings "
    "afterwards (";
constexpr const char* piecesMissingText =
    "The VPN was not connected: another program on this computer removed what keeps your traffic "
    "inside the VPN as soon as Halvern made it, so your traffic would have gone outside the VPN. Connect "
    "again once that program leaves the VPN's routing alone (missing: ";
constexpr const char* candidatesFailedText = "Connect failed as Update Tunnel Information failed.";

std::string describeOptional(const std::optional<ApiErrors>& errors) {
    return errors ? describe(*errors) : std::string("nil");
}

ApiErrors orTunnelNotFound(const std::optional<ApiErrors>& errors) {
    return errors && !errors->empty() ? *errors : errorsOf(HVVpnManagerError::tunnelNotFound);
}

} // namespace

ConnectAttempt::ConnectAttempt(ConnectionController& controller, Generations::Ticket run,
                               HVErrorsCompletion completion)
    : controller_(controller), tunnel_(controller.tunnel_), run_(std::move(run)),
      completion_(std::move(completion)) {}

template <typename Next, typename... Replaced>
auto ConnectAttempt::then(Next next, Replaced... whenReplaced) {
    return run_.guard([self = shared_from_this(), next = std::move(next)](
                          auto&&... args) mutable { next(std::forward<decltype(args)>(args)...); },
                      std::move(whenReplaced)...);
}

bool ConnectAttempt::cancelled() const {
    return controller_.tunnelStatus.get() != TunnelStatus::activating;
}

void ConnectAttempt::start() {
    const auto choice = controller_.choice_.config.get();
    logDebug("Connect with config: " + (choice ? choice->description() : std::string("nil")));
    controller_.setStage(TunnelConnectionStage::preparing);
    controller_.setStatus(TunnelStatus::activating);

    // That tunnel is not ours to replace or tear down: nothing is touched, and the user is told why.
    // A user who may not use HalvernHelper at all is told that instead: waiting for the other user
    // would not let them connect.
    if (tunnel_.anotherUsersTunnel()) {
        logDebug("Connect refused: another user's tunnel carries this computer's traffic.");
        controller_.setStatus(TunnelStatus::inactive);
        const auto denied = tunnel_.helper().accessError();
        complete(completion_, denied ? ApiErrors{ApiError::object(*denied)}
                                     : errorsOf(HVVpnManagerError::anotherUsersTunnel));
        return;
    }
    const auto& gate = controller_.gate_;
    if (gate.isSubscriptionExpired && gate.isSubscriptionExpired()) {
        logDebug("Tried connecting without subscription. Denied.");
        if (gate.handleSubscriptionExpired) {
            gate.handleSubscriptionExpired();
        }
        complete(completion_, std::nullopt);
        return;
    }
    checkKey();
}

void ConnectAttempt::checkKey() {
    step_ = Step::key;
    controller_.keys_.checkAndUpdatePublicKey(then([this](const std::optional<ApiErrors>& errors) {
        if (errors) {
            failBeforeTunnel("Connect failed as public key is not available.", *errors);
            return;
        }
        refreshCatalogue();
    }));
}

void ConnectAttempt::refreshCatalogue() {
    step_ = Step::catalogue;
    controller_.catalogue_.refreshServers(then([this](const std::optional<ApiErrors>& errors) {
                                              if (errors) {
                                                  failBeforeTunnel("Connect failed as server list is empty.",
                                                                   *errors);
                                                  return;
                                              }
                                              findCandidates();
                                          }),
                                          false);
}

void ConnectAttempt::findCandidates() {
    logDebug("Update Tunnel Information");
    const auto chosen = controller_.choice_.config.get();
    if (!chosen) {
        logDebug("Update Tunnel Information -> No config present");
        controller_.crashReporter_.logError(choiceCrashDomain, 1027,
                                            "Update Tunnel Information -> No config present");
        failBeforeTunnel(candidatesFailedText, errorsOf(HVVpnManagerError::configNotFound));
        return;
    }
    step_ = Step::candidates;
    controller_.setStage(TunnelConnectionStage::findingServer);
    if (chosen->isAutomatic) {
        logDebug("Update Tunnel Information -> Finding best server automatically");
        controller_.candidates_.findTunnelAutomatically(
            then([this](std::vector<HVTunnelConfiguration> list, std::optional<std::string>,
                        std::optional<ApiErrors> errors) {
                if (!list.empty()) {
                    logDebug("Update Tunnel Information -> Succeeded with " + std::to_string(list.size()) +
                             " configurations");
                } else {
                    controller_.choice_.setConfig(HVVPNManagerConfig::automatic());
                }
                onCandidates(std::move(list), errors, 1028);
            }));
        return;
    }
    if (!chosen->countryCode) {
        // Records made from a data centre always have a code; a hand-edited one may not.
        logDebug("Update Tunnel Information -> The chosen location has no country code");
        failBeforeTunnel(candidatesFailedText, errorsOf(HVVpnManagerError::configNotFound));
        return;
    }
    logDebug("Update Tunnel Information -> Fetching information for country " + *chosen->countryCode);
    controller_.candidates_.fetchTunnelConfigurations(
        *chosen->countryCode,
        then([this](std::vector<HVTunnelConfiguration> list, std::optional<ApiErrors> errors) {
            onCandidates(std::move(list), errors, 1029);
        }));
}

void ConnectAttempt::onCandidates(std::vector<HVTunnelConfiguration> list,
                                  const std::optional<ApiErrors>& errors, int crashCode) {
    if (list.empty()) {
        const std::string text = "Update Tunnel Information -> Failed: " + describeOptional(errors);
        logDebug(text);
        controller_.crashReporter_.logError(choiceCrashDomain, crashCode, text);
        failBeforeTunnel(candidatesFailedText, orTunnelNotFound(errors));
        return;
    }
    tunnel_.setTunnelConfigurations(std::move(list));
    tunnel_.setTunnelConfigurationIndex(0);
    startWithCandidates();
}

void ConnectAttempt::startWithCandidates() {
    logDebug("[VPN] -> A Location is about connect.");
    if (!tunnel_.currentCandidate()) {
        fail(errorsOf(HVVpnManagerError::noMoreTunnels));
        return;
    }
    if (cancelled()) {
        endCancelled();
        return;
    }
    takeDownStaleTunnel();
}

void ConnectAttempt::takeDownStaleTunnel() {
    step_ = Step::down;
    controller_.setStage(TunnelConnectionStage::launchingHelper);
    tunnel_.runDownBeforeUp(then([this](const std::optional<HVError>& error, const std::string&) {
        // Another user's tunnel came up since the connect's own check: an "up" would be refused too.
        if (HelperAnswer::kindOf(error) == HelperAnswer::Kind::anotherUsersTunnel) {
            fail({ApiError::object(*error)});
            return;
        }
        bringUp();
    }));
}

void ConnectAttempt::bringUp() {
    if (cancelled()) {
        fail(errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    // The machine's network services are read off the window's thread; the attempt goes on once they are.
    tunnel_.prepareIPv6RestoreScript(then([this] { bringUpPrepared(); }));
}

void ConnectAttempt::bringUpPrepared() {
    if (cancelled()) {
        fail(errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    logDebug("[HVVPNTunnelsManager] -> current tunnel status " +
             std::string(toString(controller_.tunnelStatus.get())));
    // The list is not meant to change during an attempt; if it did, the position may be gone.
    const auto candidate = tunnel_.currentCandidate();
    if (!candidate) {
        fail(errorsOf(HVVpnManagerError::noMoreTunnels));
        return;
    }
    // The way back is written before anything changes on the machine: a tunnel up without it could
    // not be undone after a crash.
    if (const auto failure = tunnel_.writeIPv6RestoreScript()) {
        fail(textErrors(restoreNotWrittenText + *failure + "). Please free some disk space and try again."));
        return;
    }
    dnsServer_ = tunnel_.dns().serverFor(*candidate);
    if (const auto text = candidate->wireguardConfiguration(controller_.keys_, controller_.settings_)) {
        up(*text);
        return;
    }
    renderWithNewKeys(*candidate);
}

void ConnectAttempt::renderWithNewKeys(const HVTunnelConfiguration& candidate) {
    // No private key on this device (or it is unusable): make a new pair, then render once more.
    HVKeyManager& keys = controller_.keys_;
    keys.reGenerateAndUpdatePublicKey(then([this, &keys, candidate](const std::optional<ApiErrors>& errors) {
        if (const auto text = candidate.wireguardConfiguration(keys, controller_.settings_)) {
            up(*text);
            return;
        }
        controller_.crashReporter_.logError(tunnelCrashDomain, 10030, keysNotRegeneratedText);
        const ApiErrors shown = errors.value_or(ApiErrors{});
        // A helper this user cannot use is told once, by the connect's own error.
        if (!HVVPNHelper::isAccessError(shown)) {
            controller_.tell("Public Key Generation Error", shown);
        }
        // The attempt cannot go on: it ends here rather than staying `activating` for ever.
        fail(shown.empty() ? textErrors(keysNotRegeneratedText) : shown);
    }));
}

void ConnectAttempt::up(const std::string& configuration) {
    // A cancel made while the new key pair was made: nothing is brought up.
    if (cancelled()) {
        fail(errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    step_ = Step::up;
    // The bridge answers later, on the main loop: the task's number is known by then.
    auto upTask = std::make_shared<std::uint64_t>(0);
    *upTask = tunnel_.runUp(
        configuration,
        then([this](const std::optional<HVError>& error, const std::string& output) { onUp(error, output); },
             [&tunnel = tunnel_, upTask](const std::optional<HVError>&, const std::string&) {
                 tunnel.takeDownReplacedTunnel(*upTask);
             }));
}

void ConnectAttempt::onUp(const std::optional<HVError>& error, const std::string& output) {
    if (error) {
        logDebug("[HVVPNTunnelsManager] -> error " + error->description + " while connecting: " + output);
        controller_.crashReporter_.logError(tunnelCrashDomain, 1022,
                                            "Failed to connect " + error->description + ". Logs: " + output);
        complete(completion_,
                 cancelled() ? errorsOf(HVVpnManagerError::cancelled) : ApiErrors{ApiError::object(*error)});
        controller_.takeDown({}, {});
        return;
    }
    validate();
}

void ConnectAttempt::startWithTunnelUp() {
    const auto candidate = tunnel_.currentCandidate();
    if (!candidate || candidate->publicKey.empty()) {
        // Nothing says which server the tunnel leads to (one left behind by an earlier run), so it
        // cannot be validated: it goes down.
        logDebug("[HVVPNTunnelsManager] -> the tunnel up has no candidate to validate it by");
        controller_.takeDown({}, {});
        return;
    }
    dnsServer_ = tunnel_.dns().serverFor(*candidate);
    validate();
}

void ConnectAttempt::validate() {
    // A helper that makes no link (a test's fake) leaves nothing to miss later.
    ownLinkAfterUp_ = tunnel_.ownTunnelUp();
    logDebug("[HVVPNTunnelsManager] -> starting wait timer until VPN is actually connected");
    controller_.setStage(TunnelConnectionStage::validating);
    if (cancelled()) {
        logDebug("disconnecting took place during validating/validated state");
        controller_.takeDown({}, {});
        return;
    }
    step_ = Step::verdict;
    controller_.validator_.validateConnection(tunnel_.tunnelConfigurationIndex(),
                                              then([this](bool verified) { onVerdict(verified); }));
}

void ConnectAttempt::onVerdict(bool verified) {
    controller_.setStage(TunnelConnectionStage::validated);
    if (cancelled()) {
        logDebug("[HVVPNTunnelsManager] -> Ongoing connection was cancelled");
        controller_.crashReporter_.breadCrumb("VPN tunnel Manager", "Connection was cancelled.");
        return;
    }
    if (!verified) {
        tunnel_.portMemory().resetLastSuccessfulPort();
        tryNextCandidate();
        return;
    }
    if (dnsServer_.empty()) {
        checkPieces();
        return;
    }
    setUpDns();
}

void ConnectAttempt::setUpDns() {
    step_ = Step::dns;
    tunnel_.runDnssetup(
        dnsServer_, then([this](const std::optional<HVError>& error, const std::string& output) {
            if (error) {
                logDebug("Unable to setup DNS server values: logs " + quotedLiteral(output));
                controller_.crashReporter_.logError(tunnelCrashDomain, 1024,
                                                    "Unable to setup DNS server values: logs " + output);
                // Shown "Connected", the tunnel would carry everything but the lookups, which would go
                // to the network's resolver in the clear and unfiltered: no connection rather than that one.
                complete(completion_, textErrors(dnsNotSetText + helperFailureReason(*error)));
                controller_.takeDown({}, {});
                return;
            }
            checkPieces();
        }));
}

void ConnectAttempt::checkPieces() {
    step_ = Step::pieces;
    // The watch would notice a missing piece only a period after "Connected", which would be shown
    // over traffic leaving in the clear until then.
    const auto candidate = tunnel_.currentCandidate();
    tunnel_.integrity().check(
        TunnelIntegrity::Expected::routing(candidate ? candidate->routedRangesHere() : ""),
        then([this](std::vector<std::string> pieces) {
            // A link that `up` made and that is gone now is the first piece missing: with nothing
            // left to look at, the look finds nothing else missing.
            if (ownLinkAfterUp_ && !tunnel_.ownTunnelUp() && !tunnel_.anotherUsersTunnel()) {
                pieces.insert(pieces.begin(), std::string("ip link add ") + TunnelIntegrity::interfaceName);
            }
            if (pieces.empty()) {
                // This user's link may have gone and another user's come in its place since the
                // steps before (this process stopped meanwhile): the pieces looked at are theirs,
                // and neither "Connected" nor a "down" of this user's is for their tunnel.
                if (tunnel_.anotherUsersTunnel()) {
                    logDebug("Connect failed: another user's tunnel took the place of this one's");
                    controller_.endRun();
                    fail(errorsOf(HVVpnManagerError::anotherUsersTunnel));
                    return;
                }
                controller_.becomeActive();
                return;
            }
            // Lost right after `up` made them: whatever removes them would undo a rebuild as well.
            const std::string what = TunnelIntegrity::listed(pieces);
            logWarning("[HVVPNTunnelsManager] -> the tunnel lost " + what + " before it was shown connected");
            complete(completion_, textErrors(piecesMissingText + what + ")."));
            controller_.takeDown({}, {});
        }));
}

void ConnectAttempt::tryNextCandidate() {
    if (cancelled()) {
        controller_.setStatus(TunnelStatus::inactive);
        const std::string text = "Connect to Next Server -> Returning with tunnel status: " +
                                 std::string(toString(controller_.tunnelStatus.get()));
        logDebug(text);
        controller_.crashReporter_.logMessage(text);
        complete(completion_, errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    step_ = Step::nextCandidate;
    tunnel_.setTunnelConfigurationIndex(tunnel_.tunnelConfigurationIndex() + 1);
    logDebug("Connect to Next Server -> Next index: " + std::to_string(tunnel_.tunnelConfigurationIndex()));
    tunnel_.runDown(then([this](const std::optional<HVError>&, const std::string&) {
        controller_.pauseThen(ConnectionController::failoverPause, then([this] {
                                  if (!tunnel_.currentCandidate()) {
                                      logDebug("Connect to Next Server -> No more servers found");
                                      controller_.crashReporter_.logError(
                                          tunnelCrashDomain, 1026,
                                          "HVVPNTunnelsManager.connectToNextServer: No more servers");
                                      // A "down" that failed left the last candidate's tunnel up: the
                                      // status is then settled by what the machine holds.
                                      if (tunnel_.ownTunnelUp()) {
                                          complete(completion_, textErrors(noMoreServersText));
                                          controller_.takeDown({}, {});
                                          return;
                                      }
                                      controller_.setStatus(TunnelStatus::inactive);
                                      complete(completion_, textErrors(noMoreServersText));
                                      return;
                                  }
                                  startWithCandidates();
                              }));
    }));
}

void ConnectAttempt::cancel() {
    switch (step_) {
    case Step::key:
    case Step::catalogue:
    case Step::candidates:
        // Nothing of the machine was touched yet: the requests under way answer into nothing.
        logDebug("disconnecting on preparing/finding server state");
        controller_.endRun();
        endCancelled();
        break;
    case Step::down:
    case Step::up:
        // HalvernHelper's task is not interrupted: its answer ends the attempt.
        logDebug("App will wait for helper to be launched before disconnecting");
        break;
    case Step::verdict:
    case Step::dns:
    case Step::pieces:
    case Step::nextCandidate:
        logDebug("disconnecting took place during validating/validated state");
        controller_.takeDown({}, {});
        break;
    }
}

void ConnectAttempt::failBeforeTunnel(const std::string& why, const ApiErrors& errors) {
    logDebug(why);
    controller_.setStatus(TunnelStatus::inactive);
    // Another user's tunnel that came up meanwhile took this computer's traffic, and the service's
    // answers with it: that is what the user is told, and their tunnel is left alone.
    if (tunnel_.anotherUsersTunnel()) {
        logDebug("Connect failed while another user's tunnel came up: " + describe(errors));
        complete(completion_, errorsOf(HVVpnManagerError::anotherUsersTunnel));
        return;
    }
    controller_.disconnect(HVErrorsCompletion{});
    complete(completion_, errors);
}

void ConnectAttempt::fail(const ApiErrors& errors) {
    controller_.setStatus(TunnelStatus::inactive);
    complete(completion_, errors);
}

void ConnectAttempt::endCancelled() {
    controller_.setStatus(TunnelStatus::inactive);
    logDebug("[VPN] -> Connection was cancelled.");
    controller_.crashReporter_.logMessage("A connection was cancelled");
    complete(completion_, errorsOf(HVVpnManagerError::cancelled));
}

} // namespace hv
