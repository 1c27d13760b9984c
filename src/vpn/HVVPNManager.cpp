#include "vpn/HVVPNManager.h"

#include "api/HVFavoritesStore.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVServerManagerError.h"
#include "vpn/HVTunnelCandidates.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVVpnManagerError.h"
#include "vpn/HVVpnTunnelsManager.h"

namespace hv {

namespace {
constexpr const char* crashDomain = "HVVPNManager";

std::string describeOptional(const std::optional<ApiErrors>& errors) {
    return errors ? describe(*errors) : std::string("nil");
}

std::string describeOptional(const std::optional<HVVPNManagerConfig>& config) {
    return config ? config->description() : std::string("nil");
}

ApiErrors orTunnelNotFound(const std::optional<ApiErrors>& errors) {
    return errors && !errors->empty() ? *errors : errorsOf(HVVpnManagerError::tunnelNotFound);
}
} // namespace

HVVPNManager::HVVPNManager(HVVpnTunnelsManager& tunnelsManager, HVServerManager& serverManager,
                           HVTunnelCandidates& candidates, HVKeyManager& keyManager, SettingsStore& settings,
                           Scheduler& scheduler, CrashReporter& crashReporter)
    : tunnelsManager_(tunnelsManager), serverManager_(serverManager), candidates_(candidates),
      keyManager_(keyManager), settings_(settings), scheduler_(scheduler), crashReporter_(crashReporter) {}

HVVPNManager::~HVVPNManager() = default;

void HVVPNManager::setConfig(std::optional<HVVPNManagerConfig> value) {
    config.set(value);
    if (value) {
        const std::string json = value->encode();
        settings_.set(configKey, SettingsStore::Bytes(json.begin(), json.end()));
    } else {
        settings_.remove(configKey);
    }
}

void HVVPNManager::loadLastSelectedServer(HVErrorsCompletion completion) {
    logDebug("Load VPN Config");
    if (const auto bytes = settings_.data(configKey)) {
        if (auto stored = HVVPNManagerConfig::decode(std::string(bytes->begin(), bytes->end()))) {
            logDebug("Load VPN Config -> Loaded config: " + stored->description());
            setConfig(std::move(stored));
            if (completion) {
                completion(std::nullopt);
            }
            return;
        }
    }
    logDebug("Load VPN Config -> Found no config");
    setConfig(HVVPNManagerConfig::automatic());
    if (completion) {
        completion(ApiErrors{toApiError(HVServerManagerError::configNotFound)});
    }
}

void HVVPNManager::fail(const HVErrorsCompletion& completion, const ApiErrors& errors) {
    tunnelsManager_.abandonAttempt();
    // Another user's tunnel that came up meanwhile took this computer's traffic, and the service's
    // answers with it: that is what the user is told, and their tunnel is left alone.
    if (tunnelsManager_.anotherUsersTunnel()) {
        logDebug("Connect failed while another user's tunnel came up: " + describe(errors));
        if (completion) {
            completion(errorsOf(HVVpnManagerError::anotherUsersTunnel));
        }
        return;
    }
    disconnect(HVErrorsCompletion{});
    if (completion) {
        completion(errors);
    }
}

void HVVPNManager::connect(HVErrorsCompletion completion) {
    logDebug("Connect with config: " + describeOptional(config.get()));
    const auto run = generations_.next();
    tunnelsManager_.prepareAttempt();

    // That tunnel is not ours to replace or tear down: nothing is touched, and the user is told why.
    // A user who may not use HalvernHelper at all is told that instead: waiting for the other user
    // would not let them connect.
    if (tunnelsManager_.anotherUsersTunnel()) {
        logDebug("Connect refused: another user's tunnel carries this computer's traffic.");
        tunnelsManager_.abandonAttempt();
        const auto denied = tunnelsManager_.helper().accessError();
        if (completion) {
            completion(denied ? ApiErrors{ApiError::object(*denied)}
                              : errorsOf(HVVpnManagerError::anotherUsersTunnel));
        }
        return;
    }

    if (gate_.isSubscriptionExpired && gate_.isSubscriptionExpired()) {
        logDebug("Tried connecting without subscription. Denied.");
        if (gate_.handleSubscriptionExpired) {
            gate_.handleSubscriptionExpired();
        }
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }

    keyManager_.checkAndUpdatePublicKey(
        run.guard([this, run, completion](const std::optional<ApiErrors>& keyErrors) {
            if (keyErrors) {
                logDebug("Connect failed as public key is not available.");
                fail(completion, *keyErrors);
                return;
            }
            serverManager_.refreshServers(
                run.guard([this, run, completion](const std::optional<ApiErrors>& serverErrors) {
                    if (serverErrors) {
                        logDebug("Connect failed as server list is empty.");
                        fail(completion, *serverErrors);
                        return;
                    }
                    updateTunnelInformation(run, [this, completion](const std::optional<ApiErrors>& errors) {
                        if (errors) {
                            logDebug("Connect failed as Update Tunnel Information failed.");
                            fail(completion, *errors);
                            return;
                        }
                        tunnelsManager_.connect(completion);
                    });
                }),
                false);
        }));
}

void HVVPNManager::updateTunnelInformation(const Generations::Ticket& run, HVErrorsCompletion completion) {
    logDebug("Update Tunnel Information");
    const auto chosen = config.get();
    if (!chosen) {
        logDebug("Update Tunnel Information -> No config present");
        crashReporter_.logError(crashDomain, 1027, "Update Tunnel Information -> No config present");
        completion(errorsOf(HVVpnManagerError::configNotFound));
        return;
    }
    tunnelsManager_.reportFindingServer();
    // A pipeline overtaken while the candidates were gathered must not hand them to the tunnel manager.
    auto useCandidates = [this](std::vector<HVTunnelConfiguration> list) {
        tunnelsManager_.setTunnelConfigurations(std::move(list));
        tunnelsManager_.setTunnelConfigurationIndex(0);
    };
    if (chosen->isAutomatic) {
        logDebug("Update Tunnel Information -> Finding best server automatically");
        candidates_.findTunnelAutomatically(run.guard(
            [this, completion, useCandidates](std::vector<HVTunnelConfiguration> list,
                                              std::optional<std::string>, std::optional<ApiErrors> errors) {
                if (!list.empty()) {
                    logDebug("Update Tunnel Information -> Succeeded with " + std::to_string(list.size()) +
                             " configurations");
                    useCandidates(std::move(list));
                    completion(std::nullopt);
                    return;
                }
                setConfig(HVVPNManagerConfig::automatic());
                const std::string text = "Update Tunnel Information -> Failed: " + describeOptional(errors);
                logDebug(text);
                crashReporter_.logError(crashDomain, 1028, text);
                completion(orTunnelNotFound(errors));
            }));
        return;
    }
    if (!chosen->countryCode) {
        // Records made from a data centre always have a code; a hand-edited one may not.
        logDebug("Update Tunnel Information -> The chosen location has no country code");
        completion(errorsOf(HVVpnManagerError::configNotFound));
        return;
    }
    logDebug("Update Tunnel Information -> Fetching information for country " + *chosen->countryCode);
    candidates_.fetchTunnelConfigurations(
        *chosen->countryCode,
        run.guard([this, completion, useCandidates](std::vector<HVTunnelConfiguration> list,
                                                    std::optional<ApiErrors> errors) {
            if (!list.empty()) {
                useCandidates(std::move(list));
                completion(std::nullopt);
                return;
            }
            const std::string text = "Update Tunnel Information -> Failed: " + describeOptional(errors);
            logDebug(text);
            crashReporter_.logError(crashDomain, 1029, text);
            completion(orTunnelNotFound(errors));
        }));
}

void HVVPNManager::disconnect(HVErrorsCompletion completion) {
    // A pipeline still gathering candidates must not hand them to the tunnel manager afterwards.
    generations_.next();
    scheduler_.after(std::chrono::milliseconds(0),
                     generations_.whileOwnerLives([this, completion = std::move(completion)] {
                         logDebug("Dicsonnect");
                         tunnelsManager_.disconnect(completion);
                     }));
}

void HVVPNManager::reconnectWithChoice(HVErrorsCompletion completion) {
    if (tunnelsManager_.tunnelStatus.get() != TunnelStatus::active) {
        connect(std::move(completion));
        return;
    }
    disconnect(generations_.whileOwnerLives(
        [this, completion](const std::optional<ApiErrors>&) { connect(completion); }));
}

void HVVPNManager::setSelected(std::optional<HVVPNManagerConfig> selected, HVErrorsCompletion completion) {
    if (!selected) {
        setAutomaticServer(std::move(completion));
        return;
    }
    logDebug("Set config: " + selected->description());
    setConfig(std::move(selected));
    reconnectWithChoice(std::move(completion));
}

void HVVPNManager::setAutomaticServer(HVErrorsCompletion completion) {
    logDebug("Set automatic server");
    setConfig(HVVPNManagerConfig::automatic());
    reconnectWithChoice(std::move(completion));
}

void HVVPNManager::clear() {
    logDebug("Clear vpn profile and settings");
    settings_.remove(notNowKey);
    // The computer may be shared: the next account starts with neither this one's favourites nor its
    // way of choosing locations.
    HVFavoritesStore(settings_).removeAll();
    serverManager_.setIsStateSelection(false);
    setConfig(HVVPNManagerConfig::automatic());
}

} // namespace hv
