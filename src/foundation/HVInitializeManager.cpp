#include "foundation/HVInitializeManager.h"

#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "common/SettingsStore.h"

namespace hv {

HVInitializeManager& HVInitializeManager::shared(std::function<void()> configureAppStates) {
    static HVInitializeManager instance(std::move(configureAppStates), SettingsStore::standard());
    return instance;
}

HVInitializeManager::HVInitializeManager(std::function<void()> configureAppStates, SettingsStore& settings,
                                         const BundleInfo& info) {
    logDebug("[HVInitializeManager] -> Init");
    if (configureAppStates)
        configureAppStates();
    saveAppCurrentVersion(settings, info);
}

void HVInitializeManager::saveAppCurrentVersion(SettingsStore& settings, const BundleInfo& info) {
    const std::optional<std::string> stored = settings.text(kAppVersionKey);
    const std::string current = AppIdentity::appCurrentVersion(info);
    if (stored && *stored == current) {
        logInfo("[HVInitializeManager] -> Application Current Version - " + current);
        return;
    }
    if (stored)
        logInfo("[HVInitializeManager] -> Application Current Version [Update] - " + *stored + " -> " +
                current);
    else
        logInfo("[HVInitializeManager] -> Application Current Version [New Installed] - " + current);
    // The store writes through to disk at once.
    settings.set(kAppVersionKey, current);
}

} // namespace hv
