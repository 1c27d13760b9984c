#include "vpn/HVVpnTunnelsManager.h"

#include "api/HVDatalayer.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/SettingsStore.h"
#include "common/TextDescription.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVVpnManagerError.h"

#include <unistd.h>

namespace hv {

namespace fs = std::filesystem;

namespace {
constexpr const char* crashDomain = "HVVPNTunnelsManager";
constexpr const char* noMoreServersText =
    "Selected VPN Serves are not available at the moment. Please try a different location";
constexpr const char* keysNotRegeneratedText = "Couldn't regenerate keys for user automatically";
constexpr const char* dnsNotSetText =
    "The VPN was not connected: Halvern could not point your DNS at the VPN's DNS server, so your "
    "lookups would have gone outside the VPN (";
constexpr const char* dnsLostTitle = "VPN Disconnected";
constexpr const char* dnsLostText =
    "Halvern disconnected the VPN: your network changed your DNS settings and Halvern could not point "
    "them back at the VPN, so your lookups would have gone outside the VPN (";
constexpr const char* restoreNotWrittenText =
    "The VPN was not connected: Halvern could not save what it needs to restore your network settings "
    "afterwards (";

std::string statusName(TunnelStatus status) {
    return std::string(toString(status));
}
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
      dns_(helper, settings, crashReporter, std::move(options.resolverFile)) {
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
        logInfo("[HVVPNTunnelsManager] -> The tunnel up belongs to another user (uid " +
                std::to_string(*verdict.owner) + "); it is left alone");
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
    alive_.reset();
    validator_.setTunnelStatusSource({});
    scheduler_.cancel(networkChangeDetectTimer_);
    scheduler_.cancel(pauseTimer_);
    scheduler_.cancel(resolverWatchTimer_);
}

void HVVpnTunnelsManager::setTunnelConfigurations(std::vector<HVTunnelConfiguration> candidates) {
    tunnelConfigurations_ = std::move(candidates);
}

void HVVpnTunnelsManager::complete(const HVErrorsCompletion& completion, const ApiErrors& errors) {
    if (completion) {
        completion(errors);
    }
}

void HVVpnTunnelsManager::connect(HVErrorsCompletion completion) {
    logDebug("[VPN] -> A Location is about connect.");
    // A new attempt: whatever an earlier one still has in flight is stale from here on.
    const std::uint64_t generation = ++generation_;
    validator_.stop();
    scheduler_.cancel(pauseTimer_);
    pauseTimer_ = 0;
    connectCurrent(generation, std::move(completion));
}

void HVVpnTunnelsManager::connectCurrent(std::uint64_t generation, HVErrorsCompletion completion) {
    if (tunnelConfigurations_.empty() || tunnelConfigurationIndex_ < 0 ||
        static_cast<std::size_t>(tunnelConfigurationIndex_) >= tunnelConfigurations_.size()) {
        setStatus(TunnelStatus::inactive);
        complete(completion, errorsOf(HVVpnManagerError::noMoreTunnels));
        return;
    }
    if (tunnelStatus.get() != TunnelStatus::activating) {
        setStatus(TunnelStatus::inactive);
        logDebug("[VPN] -> Connection was cancelled.");
        crashReporter_.logMessage("A connection was cancelled");
        complete(completion, errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    setStage(TunnelConnectionStage::launchingHelper);
    std::weak_ptr<bool> alive = alive_;
    helperDisconnect([this, alive, generation,
                      completion = std::move(completion)](const std::optional<HVError>&, const std::string&) {
        if (alive.expired() || !isCurrent(generation)) {
            return;
        }
        if (tunnelStatus.get() != TunnelStatus::activating) {
            setStatus(TunnelStatus::inactive);
            complete(completion, errorsOf(HVVpnManagerError::cancelled));
            return;
        }
        prepareIPv6RestoreScript();
        logDebug("[HVVPNTunnelsManager] -> current tunnel status " + statusName(tunnelStatus.get()));
        // The list is not meant to change during an attempt; if it did, the position may be gone.
        if (tunnelConfigurationIndex_ < 0 ||
            static_cast<std::size_t>(tunnelConfigurationIndex_) >= tunnelConfigurations_.size()) {
            setStatus(TunnelStatus::inactive);
            complete(completion, errorsOf(HVVpnManagerError::noMoreTunnels));
            return;
        }
        // The way back is written before anything changes on the machine: a tunnel up without it
        // could not be undone after a crash.
        if (const auto failure = restore_.writeIPv6RestoreScript()) {
            setStatus(TunnelStatus::inactive);
            complete(completion, textErrors(restoreNotWrittenText + *failure +
                                            "). Please free some disk space and try again."));
            return;
        }
        const HVTunnelConfiguration candidate =
            tunnelConfigurations_[static_cast<std::size_t>(tunnelConfigurationIndex_)];
        renderAndConnect(generation, candidate, completion);
    });
}

void HVVpnTunnelsManager::renderAndConnect(std::uint64_t generation, const HVTunnelConfiguration& candidate,
                                           HVErrorsCompletion completion) {
    auto go = [this, generation, candidate](const std::string& text, HVErrorsCompletion done) {
        const std::string dns = dns_.serverFor(candidate);
        tryConnecting(generation, text, dns, std::move(done));
    };
    if (const auto text = candidate.wireguardConfiguration(keyManager_, settings_)) {
        go(*text, std::move(completion));
        return;
    }
    // No private key on this device (or it is unusable): make a new pair, then render once more.
    std::weak_ptr<bool> alive = alive_;
    keyManager_.reGenerateAndUpdatePublicKey(
        [this, alive, generation, candidate, go,
         completion = std::move(completion)](const std::optional<ApiErrors>& errors) {
            if (alive.expired() || !isCurrent(generation)) {
                return;
            }
            if (const auto text = candidate.wireguardConfiguration(keyManager_, settings_)) {
                go(*text, completion);
                return;
            }
            crashReporter_.logError(crashDomain, 10030, keysNotRegeneratedText);
            const ApiErrors shown = errors.value_or(ApiErrors{});
            // A helper this user cannot use is told once, by the connect's own error.
            if (alertPresenter_ && !HVVPNHelper::isAccessError(shown)) {
                alertPresenter_("Public Key Generation Error", shown);
            }
            // The attempt cannot go on: it ends here rather than staying `activating` for ever.
            setStatus(TunnelStatus::inactive);
            complete(completion, shown.empty() ? textErrors(keysNotRegeneratedText) : shown);
        });
}

void HVVpnTunnelsManager::tryConnecting(std::uint64_t generation, const std::string& configuration,
                                        const std::string& dnsServerIp, HVErrorsCompletion completion) {
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t upTask = ++tunnelTasks_;
    helper_.connect(configuration, [this, alive, generation, upTask, dnsServerIp,
                                    completion = std::move(completion)](const std::optional<HVError>& error,
                                                                        const std::string& output) {
        if (alive.expired()) {
            return;
        }
        if (!isCurrent(generation)) {
            takeDownReplacedTunnel(upTask);
            return;
        }
        if (error) {
            logDebug("[HVVPNTunnelsManager] -> error " + error->description + " while connecting: " + output);
            crashReporter_.logError(crashDomain, 1022,
                                    "Failed to connect " + error->description + ". Logs: " + output);
            if (tunnelStatus.get() == TunnelStatus::activating) {
                complete(completion, ApiErrors{ApiError::object(*error)});
            } else {
                complete(completion, errorsOf(HVVpnManagerError::cancelled));
            }
            disconnect();
            return;
        }
        logDebug("[HVVPNTunnelsManager] -> starting wait timer until VPN is actually connected");
        setStage(TunnelConnectionStage::validating);
        validator_.validateConnection(tunnelConfigurationIndex_,
                                      [this, alive, generation, dnsServerIp, completion](bool verified) {
                                          if (alive.expired() || !isCurrent(generation)) {
                                              return;
                                          }
                                          onVerdict(generation, verified, dnsServerIp, completion);
                                      });
    });
}

void HVVpnTunnelsManager::onVerdict(std::uint64_t generation, bool verified, const std::string& dnsServerIp,
                                    HVErrorsCompletion completion) {
    // First of all: the coordinator finishes a cancelled attempt on this stage change.
    setStage(TunnelConnectionStage::validated);
    if (tunnelStatus.get() != TunnelStatus::activating) {
        logDebug("[HVVPNTunnelsManager] -> Ongoing connection was cancelled");
        crashReporter_.breadCrumb("VPN tunnel Manager", "Connection was cancelled.");
        return;
    }
    if (!verified) {
        portMemory_.resetLastSuccessfulPort();
        failover(generation, std::move(completion));
        return;
    }
    if (dnsServerIp.empty()) {
        becomeActive(generation);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    ++tunnelTasks_;
    dns_.apply(dnsServerIp, [this, alive, generation, completion = std::move(completion)](
                                const std::optional<HVError>& error, const std::string& output) {
        if (alive.expired() || !isCurrent(generation)) {
            return;
        }
        if (error) {
            logDebug("Unable to setup DNS server values: logs " + quotedLiteral(output));
            crashReporter_.logError(crashDomain, 1024, "Unable to setup DNS server values: logs " + output);
            // Shown "Connected", the tunnel would carry everything but the lookups, which would go to
            // the network's resolver in the clear and unfiltered: no connection rather than that one.
            complete(completion, textErrors(dnsNotSetText + error->description + ")."));
            disconnect();
            return;
        }
        becomeActive(generation);
    });
}

void HVVpnTunnelsManager::becomeActive(std::uint64_t) {
    setStatus(TunnelStatus::active);
    networkFailureCount_ = 0;
    // Only an interface seen now can vanish later; a helper that makes none (a test's fake) leaves
    // the check off rather than reconnecting for ever.
    interfaceSeenActive_ = tunnelInterfacePresent_();
    monitorIp();
    watchResolver();
    updateDefaultPortConfiguration();
}

void HVVpnTunnelsManager::connectToNextServer(HVErrorsCompletion completion) {
    failover(generation_, std::move(completion));
}

void HVVpnTunnelsManager::failover(std::uint64_t generation, HVErrorsCompletion completion) {
    if (tunnelStatus.get() != TunnelStatus::activating) {
        setStatus(TunnelStatus::inactive);
        const std::string text =
            "Connect to Next Server -> Returning with tunnel status: " + statusName(tunnelStatus.get());
        logDebug(text);
        crashReporter_.logMessage(text);
        complete(completion, errorsOf(HVVpnManagerError::cancelled));
        return;
    }
    ++tunnelConfigurationIndex_;
    logDebug("Connect to Next Server -> Next index: " + std::to_string(tunnelConfigurationIndex_));
    std::weak_ptr<bool> alive = alive_;
    helperDisconnect([this, alive, generation,
                      completion = std::move(completion)](const std::optional<HVError>&, const std::string&) {
        if (alive.expired() || !isCurrent(generation)) {
            return;
        }
        scheduler_.cancel(pauseTimer_);
        pauseTimer_ = scheduler_.after(failoverPause, [this, generation, completion] {
            pauseTimer_ = 0;
            if (!isCurrent(generation)) {
                return;
            }
            if (tunnelConfigurationIndex_ < 0 ||
                static_cast<std::size_t>(tunnelConfigurationIndex_) >= tunnelConfigurations_.size()) {
                logDebug("Connect to Next Server -> No more servers found");
                setStatus(TunnelStatus::inactive);
                crashReporter_.logError(crashDomain, 1026,
                                        "HVVPNTunnelsManager.connectToNextServer: No more servers");
                complete(completion, textErrors(noMoreServersText));
                return;
            }
            logDebug("[VPN] -> A Location is about connect.");
            connectCurrent(generation, completion);
        });
    });
}

void HVVpnTunnelsManager::disconnect(HVErrorsCompletion completion) {
    // Ends whatever attempt is under way: its later answers must not bring a tunnel back up.
    const std::uint64_t generation = ++generation_;
    if (tunnelStatus.get() != TunnelStatus::deactivating) {
        setStatus(TunnelStatus::waiting);
    }
    stopWatchdog();
    stopResolverWatch();
    dns_.forget();
    validator_.stop();
    scheduler_.cancel(pauseTimer_);
    pauseTimer_ = 0;
    std::weak_ptr<bool> alive = alive_;
    helperDisconnect([this, alive, generation, completion = std::move(completion)](
                         const std::optional<HVError>& error, const std::string&) {
        if (alive.expired()) {
            return;
        }
        // A connect that started meanwhile owns the status now.
        if (isCurrent(generation)) {
            if (error && tunnelInterfacePresent_()) {
                // HalvernHelper did not run (or failed) and the tunnel is still up and carrying
                // the traffic: the status says so, and the watchdog looks after it again.
                logWarning("[HVVPNTunnelsManager] -> the tunnel could not be taken down: " +
                           error->description);
                becomeActive(generation);
            } else {
                setStatus(TunnelStatus::inactive);
            }
        }
        if (completion) {
            completion(error ? std::optional<ApiErrors>(ApiErrors{ApiError::object(*error)}) : std::nullopt);
        }
    });
}

void HVVpnTunnelsManager::helperDisconnect(HVVPNHelper::Completion completion) {
    ++tunnelTasks_;
    helper_.disconnect(std::move(completion));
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
    const std::uint64_t generation = generation_;
    networkChangeDetectTimer_ = scheduler_.after(watchdogInterval, [this, generation] {
        networkChangeDetectTimer_ = 0;
        onWatchdogTick(generation);
    });
}

void HVVpnTunnelsManager::onWatchdogTick(std::uint64_t generation) {
    if (!isCurrent(generation) || tunnelStatus.get() != TunnelStatus::active) {
        return;
    }
    // With the interface gone (its wireguard-go killed, say) traffic leaves outside the tunnel while
    // the public-address query still succeeds, so only looking at the interface notices it.
    if (interfaceSeenActive_ && !tunnelInterfacePresent_()) {
        logWarning("[HVVPNTunnelsManager] -> the tunnel interface is gone; reconnecting");
        reconnectTunnel();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    confirmInternetConnectivity([this, alive, generation](const std::optional<ApiErrors>& errors) {
        if (alive.expired() || !isCurrent(generation)) {
            return;
        }
        if (!errors) {
            monitorIp();
            return;
        }
        // An unreachable API says nothing about the tunnel: rebuilding a working one would only
        // cut the user off for seconds, again and again while the outage lasts. The handshake
        // decides, by the rule that validated the tunnel.
        validator_.checkHandshake([this, alive, generation](bool fresh) {
            if (alive.expired() || !isCurrent(generation) || tunnelStatus.get() != TunnelStatus::active) {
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
        });
    });
}

void HVVpnTunnelsManager::watchResolver() {
    stopResolverWatch();
    if (!dns_.watching()) {
        return;
    }
    // Apart from the public-address watchdog, whose ticks wait for a query that can take seconds: a
    // rewritten resolver sends lookups outside the tunnel at once.
    const std::uint64_t generation = generation_;
    resolverWatchTimer_ =
        scheduler_.every(watchdogInterval, [this, generation] { onResolverTick(generation); });
}

void HVVpnTunnelsManager::stopResolverWatch() {
    scheduler_.cancel(resolverWatchTimer_);
    resolverWatchTimer_ = 0;
    resolverBeingRestored_ = false;
}

void HVVpnTunnelsManager::onResolverTick(std::uint64_t generation) {
    if (!isCurrent(generation) || tunnelStatus.get() != TunnelStatus::active || resolverBeingRestored_ ||
        !dns_.changed()) {
        return;
    }
    const std::string server = dns_.server();
    logWarning("[HVVPNTunnelsManager] -> the resolver was changed while connected; setting the VPN's DNS "
               "server " +
               server + " again");
    resolverBeingRestored_ = true;
    std::weak_ptr<bool> alive = alive_;
    ++tunnelTasks_;
    dns_.apply(server, [this, alive, generation, server](const std::optional<HVError>& error,
                                                         const std::string& output) {
        if (alive.expired() || !isCurrent(generation)) {
            return;
        }
        resolverBeingRestored_ = false;
        if (!error && dns_.watching()) {
            logInfo("[HVVPNTunnelsManager] -> the resolver holds the VPN's DNS server " + server + " again");
            return;
        }
        const std::string why = error ? error->description : "the resolver does not hold " + server;
        logWarning("[HVVPNTunnelsManager] -> the VPN's DNS server could not be set again: " + why);
        crashReporter_.logError(crashDomain, 1024, "Unable to setup DNS server values: logs " + output);
        if (alertPresenter_) {
            alertPresenter_(dnsLostTitle, textErrors(dnsLostText + why + ")."));
        }
        disconnect();
    });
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

void HVVpnTunnelsManager::reconnect(const ReconnectPlan& plan) {
    std::weak_ptr<bool> alive = alive_;
    auto generation = std::make_shared<std::uint64_t>(0);
    disconnect([this, alive, generation, plan](const std::optional<ApiErrors>&) {
        // A tunnel that could not be taken down is not built again on top of itself.
        if (alive.expired() || !isCurrent(*generation) || tunnelStatus.get() != TunnelStatus::inactive) {
            return;
        }
        scheduler_.cancel(pauseTimer_);
        pauseTimer_ = scheduler_.after(plan.pause, [this, generation, plan] {
            pauseTimer_ = 0;
            if (!isCurrent(*generation)) {
                return;
            }
            if (plan.fromFirstCandidate) {
                tunnelConfigurationIndex_ = 0;
            }
            beginAttempt();
            connect([this, title = std::string(plan.failureTitle)](const std::optional<ApiErrors>& errors) {
                if (errors && alertPresenter_) {
                    alertPresenter_(title, *errors);
                }
            });
        });
    });
    *generation = generation_; // the disconnect's own generation
}

void HVVpnTunnelsManager::updateDefaultPortConfiguration() {
    if (tunnelConfigurationIndex_ < 0 ||
        static_cast<std::size_t>(tunnelConfigurationIndex_) >= tunnelConfigurations_.size()) {
        return;
    }
    portMemory_.updateDefaultPortConfiguration(
        tunnelConfigurations_[static_cast<std::size_t>(tunnelConfigurationIndex_)]);
}

void HVVpnTunnelsManager::changeDNSToDefault() {
    dns_.changeToDefault(tunnelConfigurations_, tunnelConfigurationIndex_, tunnelStatus.get());
}

} // namespace hv
