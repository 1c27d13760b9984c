/*
 * Keeps the chosen location in two places at once: the observable value and its JSON in settings
 * under configKey. setConfig publishes the value and then writes it, or removes the key when the
 * value is absent. loadLastSelectedServer reads the key back at start and falls back to the
 * automatic choice. clear resets the choice at logout through the same setConfig.
 */
#include "vpn/HVVPNManager.h"

#include "api/HVFavoritesStore.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVServerManagerError.h"

namespace hv {

HVVPNManager::HVVPNManager(HVServerManager& serverManager, SettingsStore& settings)
    : serverManager_(serverManager), settings_(settings) {}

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
        // A stored value that does not decode is treated like a missing one: it falls through to
        // the automatic choice, and the completion gets configNotFound.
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
