#include "vpn/HVVpnTunnelsManager.h"

#include "api/HVDatalayer.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/SettingsStore.h"
#include "vpn/ConnectAttempt.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVVPNHelper.h"

#include <unistd.h>

namespace hv {

namespace fs = std::filesystem;

namespace {
constexpr const char* disconnectedTitle = "VPN Disconnected";
constexpr const char* tunnelTakenAwayText = "Your VPN tunnel was taken down outside Halvern. ";
constexpr const char* stillConnectedTitle = "VPN Still Connected";
constexpr const char* downLeftTunnelText =
    "HalvernHelper answered, yet your VPN tunnel is still up: Halvern keeps watching it as connected.";
constexpr const char* dnsLostText =
    "Halvern disconnected the VPN: your network changed your DNS settings and Halvern could not point "
    "them back at the VPN, so your lookups would have gone outside the VPN (";
constexpr const char* piecesLostText =
    "Halvern disconnected the VPN: another program on this computer keeps removing what keeps your "
    "traffic inside the VPN, so it would have gone outside the VPN. Connect again once that program "
    "leaves the VPN's routing alone (missing: ";
} // namespace

HVVpnTunnelsManager::HVVpnTunnelsManager(HVConnetionValidator& validator, HVVPNHelper& helper,
                                         HVKeyManager& keyManager, NetworkServices& networkServices,
                                         SettingsStore& settings, Scheduler& scheduler,
                                         CrashReporter& crashReporter, Options options)
    : validator_(validator), helper_(helper), keyManager_(keyManager), settings_(settings),
      scheduler_(scheduler), crashReporter_(crashReporter),
      portMemory_(settings, crashReporter, std::move(options.randomIndex)),
      restore_(networkServices, crashReporter, std::move(options.networksetup),
               std::move(options.ipv6Script)),
      dns_(helper, settings, crashReporter, std::move(options.resolverFile),
           std::move(options.resolvedServersFile)),
      integrity_(helper, scheduler, std::move(options.tunnelRouting)) {
    logDebug("[HVVPNTunnelsManager] -> Init");
    validator_.setTunnelStatusSource([this] { return tunnelStatus.get(); });
    traces_ = options.traces.runFile.empty() ? TunnelTraces::Places::system() : std::move(options.traces);
    tunnelInterfacePresent_ = std::move(options.tunnelInterfacePresent);
    if (!tunnelInterfacePresent_) {
        tunnelInterfacePresent_ = [places = traces_] { return TunnelTraces::interfacePresent(places); };
    }
    traces_.interfacePresent = tunnelInterfacePresent_;
    const auto verdict = TunnelTraces::judge(::getuid(), traces_);
    if (verdict.finding == TunnelTraces::Finding::anotherUsersTunnel) {
        logInfo("[HVVPNTunnelsManager] -> The tunnel up belongs to " + verdict.whose() +
                "; it is left alone");
    }
    if (verdict.finding != TunnelTraces::Finding::leftBehind) {
        setStatus(TunnelStatus::inactive);
        return;
    }
    // A tunnel left behind by an earlier run was never validated by this one and has no watchdog:
    // shown "Connected" it could hide a dead tunnel for good, so it is taken down instead.
    logInfo("[HVVPNTunnelsManager] -> A tunnel was left behind by an earlier run; taking it down");
    setStatus(TunnelStatus::deactivating);
    disconnect();
}

bool HVVpnTunnelsManager::anotherUsersTunnel() const {
    return TunnelTraces::judge(::getuid(), traces_).finding == TunnelTraces::Finding::anotherUsersTunnel;
}

HVVpnTunnelsManager::~HVVpnTunnelsManager() {
    validator_.setTunnelStatusSource({});
    scheduler_.cancel(networkChangeDetectTimer_);
    scheduler_.cancel(pauseTimer_);
    scheduler_.cancel(resolverWatchTimer_);
}

void HVVpnTunnelsManager::setTunnelConfigurations(std::vector<HVTunnelConfiguration> candidates) {
    tunnelConfigurations_ = std::move(candidates);
}

void HVVpnTunnelsManager::complete(const HVErrorsCompletion& completion,
                                   const std::optional<ApiErrors>& errors) {
    if (completion) {
        completion(errors);
    }
}

std::optional<HVTunnelConfiguration> HVVpnTunnelsManager::currentCandidate() const {
    if (tunnelConfigurationIndex_ < 0 ||
        static_cast<std::size_t>(tunnelConfigurationIndex_) >= tunnelConfigurations_.size()) {
        return std::nullopt;
    }
    return tunnelConfigurations_[static_cast<std::size_t>(tunnelConfigurationIndex_)];
}

void HVVpnTunnelsManager::connect(HVErrorsCompletion completion) {
    logDebug("[VPN] -> A Location is about connect.");
    // A new attempt: whatever an earlier one still has in flight is stale from here on.
    const auto run = generations_.next();
    validator_.stop();
    cancelPause();
    std::make_shared<ConnectAttempt>(*this, run, std::move(completion))->connect();
}

void HVVpnTunnelsManager::connectToNextServer(HVErrorsCompletion completion) {
    std::make_shared<ConnectAttempt>(*this, generations_.current(), std::move(completion))
        ->connectToNextServer();
}

void HVVpnTunnelsManager::becomeActive() {
    setStatus(TunnelStatus::active);
    networkFailureCount_ = 0;
    // Only a tunnel seen now can vanish later; a helper that makes none (a test's fake) leaves the
    // check off rather than reconnecting for ever.
    ownTunnelSeenActive_ = ownTunnelUp();
    monitorIp();
    watchResolver();
    const auto candidate = currentCandidate();
    integrity_.watch(TunnelIntegrity::Expected::routing(candidate ? candidate->routedRangesHere() : ""),
                     watchdogInterval,
                     generations_.current().guard([this](const auto& pieces) { onPiecesMissing(pieces); }));
    if (reconnectRun_.current() && !reconnectReason_.empty()) {
        logInfo("[HVVPNTunnelsManager] -> the tunnel was built again (" + reconnectReason_ + ")");
    }
    reconnectRun_ = {};
    updateDefaultPortConfiguration();
}

void HVVpnTunnelsManager::pauseThen(std::chrono::seconds pause, std::function<void()> next) {
    scheduler_.cancel(pauseTimer_);
    pauseTimer_ = scheduler_.after(pause, [this, next = std::move(next)] {
        pauseTimer_ = 0;
        next();
    });
}

void HVVpnTunnelsManager::cancelPause() {
    scheduler_.cancel(pauseTimer_);
    pauseTimer_ = 0;
}

void HVVpnTunnelsManager::disconnect(HVErrorsCompletion completion) {
    takeDown(completion, completion);
}

void HVVpnTunnelsManager::takeDown(HVErrorsCompletion whenSettled, HVErrorsCompletion whenReplaced) {
    const auto run = endRun();
    if (tunnelStatus.get() != TunnelStatus::deactivating) {
        setStatus(TunnelStatus::waiting);
    }
    askDown(run, busyRetries, std::move(whenSettled), std::move(whenReplaced));
}

void HVVpnTunnelsManager::askDown(const Generations::Ticket& run, int retriesLeft,
                                  HVErrorsCompletion whenSettled, HVErrorsCompletion whenReplaced) {
    helperDisconnect(run.guard(
        [this, run, retriesLeft, whenSettled, whenReplaced](const std::optional<HVError>& error,
                                                            const std::string&) {
            // Nothing was done while another run held the tunnel: its step is short, so one more
            // try usually gets through.
            if (HelperAnswer::kindOf(error) == HelperAnswer::Kind::busy && retriesLeft > 0) {
                logInfo(
                    "[HVVPNTunnelsManager] -> the tunnel is busy with another run; asking for down again");
                pauseThen(busyRetryPause, run.guard([this, run, retriesLeft, whenSettled, whenReplaced] {
                    askDown(run, retriesLeft - 1, whenSettled, whenReplaced);
                }));
                return;
            }
            settleAfterDown(error, whenSettled);
        },
        // A connect that started meanwhile owns the status now.
        [whenReplaced](const std::optional<HVError>& error, const std::string&) {
            complete(whenReplaced,
                     error ? std::optional<ApiErrors>(ApiErrors{ApiError::object(*error)}) : std::nullopt);
        }));
}

Generations::Ticket HVVpnTunnelsManager::endRun() {
    // Ends whatever attempt is under way: its later answers must not bring a tunnel back up.
    auto run = generations_.next();
    stopWatchdog();
    stopResolverWatch();
    integrity_.stop();
    dns_.forget();
    validator_.stop();
    cancelPause();
    return run;
}

bool HVVpnTunnelsManager::ownTunnelUp() const {
    return TunnelTraces::liveOwner(traces_) == ::getuid();
}

void HVVpnTunnelsManager::settleAfterDown(const std::optional<HVError>& error,
                                          const HVErrorsCompletion& completion) {
    // Whatever HalvernHelper answered, the status is what the machine holds: only this user's own
    // live tunnel is "Connected"; another user's, or none, is not.
    std::optional<ApiErrors> errors;
    if (error) {
        errors = ApiErrors{ApiError::object(*error)};
    }
    if (!ownTunnelUp()) {
        if (error) {
            logInfo("[HVVPNTunnelsManager] -> HalvernHelper down answered: " + error->description +
                    "; no tunnel of this user is up");
        }
        setStatus(TunnelStatus::inactive);
        complete(completion, errors);
        return;
    }
    const std::string why = error ? error->description : std::string(downLeftTunnelText);
    logWarning("[HVVPNTunnelsManager] -> the tunnel could not be taken down: " + why);
    if (!errors) {
        errors = textErrors(downLeftTunnelText);
    }
    // Still carrying the traffic: shown as it is, and watched as any active tunnel.
    becomeActive();
    if (completion) {
        completion(errors);
    } else if (alertPresenter_) {
        alertPresenter_(stillConnectedTitle, *errors);
    }
}

void HVVpnTunnelsManager::helperDisconnect(HVVPNHelper::Completion completion) {
    ++tunnelTasks_;
    helper_.disconnect(std::move(completion));
}

void HVVpnTunnelsManager::helperDisconnectBeforeUp(HVVPNHelper::Completion completion) {
    ++tunnelTasks_;
    helper_.disconnectBeforeUp(std::move(completion));
}

void HVVpnTunnelsManager::takeDownReplacedTunnel(std::uint64_t upTask) {
    // A task asked for after this "up" runs after it and decides what is up; without one, the
    // tunnel of an attempt nobody wants any more would stay up under a status that says otherwise.
    if (upTask != tunnelTasks_) {
        return;
    }
    logDebug("[HVVPNTunnelsManager] -> The tunnel of a replaced attempt came up; taking it down");
    helperDisconnect({});
}

void HVVpnTunnelsManager::stopWatchdog() {
    scheduler_.cancel(networkChangeDetectTimer_);
    networkChangeDetectTimer_ = 0;
}

void HVVpnTunnelsManager::monitorIp() {
    stopWatchdog();
    networkChangeDetectTimer_ = scheduler_.after(watchdogInterval, [this, run = generations_.current()] {
        networkChangeDetectTimer_ = 0;
        onWatchdogTick(run);
    });
}

void HVVpnTunnelsManager::onWatchdogTick(const Generations::Ticket& run) {
    if (!run.current() || tunnelStatus.get() != TunnelStatus::active) {
        return;
    }
    // With the interface gone (its wireguard-go killed, say) traffic leaves outside the tunnel while
    // the public-address query still succeeds, so only looking at the interface notices it.
    if (ownTunnelSeenActive_ && !ownTunnelUp()) {
        onTunnelTakenAway();
        return;
    }
    confirmInternetConnectivity(run.guard([this, run](const std::optional<ApiErrors>& errors) {
        if (!errors) {
            monitorIp();
            return;
        }
        // An unreachable API says nothing about the tunnel: rebuilding a working one would only
        // cut the user off for seconds, again and again while the outage lasts. The handshake
        // decides, by the rule that validated the tunnel.
        validator_.checkHandshake(run.guard([this](bool fresh) {
            if (tunnelStatus.get() != TunnelStatus::active) {
                return;
            }
            if (fresh) {
                logDebug("[HVVPNTunnelsManager] -> the public-address query failed; the handshake is fresh");
                monitorIp();
                return;
            }
            // Successes in between do not reset the count: the fourth failure since the tunnel
            // became active rebuilds it.
            ++networkFailureCount_;
            if (networkFailureCount_ >= watchdogFailureLimit) {
                logDebug("Issuing reconnect because of ip fetch failure in connected state");
                reconnectTunnel();
                return;
            }
            monitorIp();
        }));
    }));
}

void HVVpnTunnelsManager::watchResolver() {
    stopResolverWatch();
    if (!dns_.watching()) {
        return;
    }
    // Apart from the public-address watchdog, whose ticks wait for a query that can take seconds: a
    // rewritten resolver sends lookups outside the tunnel at once.
    resolverWatchTimer_ =
        scheduler_.every(watchdogInterval, [this, run = generations_.current()] { onResolverTick(run); });
}

void HVVpnTunnelsManager::stopResolverWatch() {
    scheduler_.cancel(resolverWatchTimer_);
    resolverWatchTimer_ = 0;
    resolverBeingRestored_ = false;
}

void HVVpnTunnelsManager::onResolverTick(const Generations::Ticket& run) {
    if (!run.current() || tunnelStatus.get() != TunnelStatus::active || resolverBeingRestored_) {
        return;
    }
    // A tunnel taken down by another hand puts the resolver back with it: that is what happened, not
    // a network that changed the resolver.
    if (ownTunnelSeenActive_ && !ownTunnelUp()) {
        onTunnelTakenAway();
        return;
    }
    if (!dns_.changed()) {
        return;
    }
    const std::string server = dns_.server();
    logWarning("[HVVPNTunnelsManager] -> the resolver was changed while connected; setting the VPN's DNS "
               "server " +
               server + " again");
    resolverBeingRestored_ = true;
    ++tunnelTasks_;
    dns_.apply(server, run.guard([this, server](const std::optional<HVError>& error,
                                                const std::string& output) {
        resolverBeingRestored_ = false;
        if (!error && dns_.watching()) {
            logInfo("[HVVPNTunnelsManager] -> the resolver holds the VPN's DNS server " + server + " again");
            return;
        }
        const std::string why = error ? error->description : "the resolver does not hold " + server;
        logWarning("[HVVPNTunnelsManager] -> the VPN's DNS server could not be set again: " + why);
        crashReporter_.logError(crashDomain, 1024, "Unable to setup DNS server values: logs " + output);
        if (alertPresenter_) {
            alertPresenter_(disconnectedTitle, textErrors(dnsLostText + why + ")."));
        }
        disconnect();
    }));
}

void HVVpnTunnelsManager::onTunnelTakenAway() {
    if (const auto denied = helper_.accessError()) {
        // The package was removed, or this user may no longer use HalvernHelper: no reconnect could
        // succeed. What the tunnel left (the IPv6 settings) is put back as after any disconnect.
        logWarning("[HVVPNTunnelsManager] -> the tunnel was taken down outside Halvern, and HalvernHelper "
                   "cannot be used: " +
                   denied->description);
        tell(tunnelTakenAwayText + std::string("Halvern cannot connect again: ") + denied->description);
        disconnect();
        return;
    }
    if (anotherUsersTunnel()) {
        // The machine's traffic is another user's now; their tunnel and settings are theirs.
        logWarning("[HVVPNTunnelsManager] -> the tunnel was taken down outside Halvern; another user's "
                   "tunnel is up now");
        endRun();
        setStatus(TunnelStatus::inactive);
        tell(tunnelTakenAwayText + std::string("Another user of this computer is connected to the VPN now."));
        return;
    }
    logWarning("[HVVPNTunnelsManager] -> the tunnel was taken down outside Halvern; reconnecting");
    tell(tunnelTakenAwayText + std::string("Halvern is connecting again."));
    reconnectTunnel();
}

void HVVpnTunnelsManager::tell(const std::string& text) {
    if (alertPresenter_) {
        alertPresenter_(disconnectedTitle, textErrors(text));
    }
}

void HVVpnTunnelsManager::confirmInternetConnectivity(HVErrorsCompletion completion) {
    if (!connectivityCheck_) {
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    connectivityCheck_(std::move(completion));
}

HVVpnTunnelsManager::ConnectivityCheck HVVpnTunnelsManager::currentIpCheck(HVDatalayer& datalayer) {
    return [&datalayer](HVErrorsCompletion completion) {
        datalayer.currentIp([completion = std::move(completion)](
                                HVDatalayerResult<std::optional<CurrentIpQuery::Data>> result) {
            if (!completion) {
                return;
            }
            if (result.isError()) {
                completion(result.errors());
            } else {
                completion(std::nullopt);
            }
        });
    };
}

void HVVpnTunnelsManager::onPiecesMissing(const std::vector<std::string>& pieces) {
    const std::string what = TunnelIntegrity::listed(pieces);
    const auto now = scheduler_.clock().sinceBoot();
    if (!piecesRebuiltAt_ || now - *piecesRebuiltAt_ > piecesLostAgainWindow) {
        piecesRebuiltAt_ = now;
        reconnect(afterWatchdog, "it had lost " + what);
        return;
    }
    disconnect([this, what](const std::optional<ApiErrors>&) {
        if (tunnelStatus.get() != TunnelStatus::inactive) {
            return;
        }
        logWarning("[HVVPNTunnelsManager] -> disconnected: the tunnel lost " + what +
                   " again right after it was built again");
        if (alertPresenter_) {
            alertPresenter_(disconnectedTitle, textErrors(piecesLostText + what + ")."));
        }
    });
}

void HVVpnTunnelsManager::reconnect(const ReconnectPlan& plan, std::string reason) {
    // A connect or disconnect asked for before the tunnel is down replaces this one: nothing follows.
    takeDown(
        [this, plan, reason = std::move(reason)](const std::optional<ApiErrors>& errors) {
            // A tunnel that could not be taken down is not built again on top of itself; the user
            // hears why it stays as it is.
            if (tunnelStatus.get() != TunnelStatus::inactive) {
                if (errors && alertPresenter_) {
                    alertPresenter_(stillConnectedTitle, *errors);
                }
                return;
            }
            pauseThen(plan.pause, generations_.current().guard([this, plan, reason] {
                if (plan.fromFirstCandidate) {
                    tunnelConfigurationIndex_ = 0;
                }
                beginAttempt();
                connect(
                    [this, title = std::string(plan.failureTitle)](const std::optional<ApiErrors>& errors) {
                        if (errors && alertPresenter_) {
                            alertPresenter_(title, *errors);
                        }
                    });
                reconnectRun_ = generations_.current();
                reconnectReason_ = reason;
            }));
        },
        {});
}

void HVVpnTunnelsManager::updateDefaultPortConfiguration() {
    if (const auto candidate = currentCandidate()) {
        portMemory_.updateDefaultPortConfiguration(*candidate);
    }
}

void HVVpnTunnelsManager::changeDNSToDefault() {
    dns_.changeToDefault(tunnelConfigurations_, tunnelConfigurationIndex_, tunnelStatus.get());
}

} // namespace hv
