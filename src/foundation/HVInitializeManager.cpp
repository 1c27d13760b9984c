/*
 * Runs the launch steps. Construction logs, runs the caller's configuration callback, then records
 * the running version, either at once or through the caller's scheduler. saveAppCurrentVersion
 * compares the stored version text with the running one, logs which of three cases applies and
 * writes only when they differ. shared() keeps one instance built from the first call's arguments.
 */
#include "foundation/HVInitializeManager.h"

#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "common/SettingsStore.h"

namespace hv {

HVInitializeManager& HVInitializeManager::shared(std::function<void()> configureAppStates,
                                                 Later recordVersion) {
    // A function-local static is built once, even with concurrent first calls. Arguments passed to
    // later calls are never used.
    static HVInitializeManager instance(std::move(configureAppStates), SettingsStore::standard(),
                                        BundleInfo::main(), std::move(recordVersion));
    return instance;
}

HVInitializeManager::HVInitializeManager(std::function<void()> configureAppStates, SettingsStore& settings,
                                         const BundleInfo& info, Later recordVersion) {
    logDebug("[HVInitializeManager] -> Init");
    if (configureAppStates)
        configureAppStates();
    // The settings store outlives the start (the process-wide one lives for the whole program).
    auto record = [&settings, info] { saveAppCurrentVersion(settings, info); };
    if (recordVersion)
        recordVersion(std::move(record));
    else
        record();
}

void HVInitializeManager::saveAppCurrentVersion(SettingsStore& settings, const BundleInfo& info) {
    const std::optional<std::string> stored = settings.text(kAppVersionKey);
    const std::string current = AppIdentity::appCurrentVersion(info);
    // If stored "1.2" equals running "1.2", the plain line is logged and nothing is written.
    // Stored "1.2" with running "1.3" or "1.1" logs [Update]. No stored value logs [New
    // Installed].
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
