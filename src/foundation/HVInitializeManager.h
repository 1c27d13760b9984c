#pragma once

#include "common/BundleInfo.h"

#include <functional>

namespace hv {

class SettingsStore;

// Runs once at launch, after the logging set-up: starts the coordinator's subscriptions and records
// which version of the app ran, so the log tells a first run and an upgrade apart.
class HVInitializeManager {
public:
    // The process-wide instance, made on the first call (later calls return it and ignore their
    // argument). configureAppStates is the coordinator's HVAppManager::configureAppStates().
    static HVInitializeManager& shared(std::function<void()> configureAppStates);

    // Logs "Init", calls configureAppStates, then saveAppCurrentVersion().
    HVInitializeManager(std::function<void()> configureAppStates, SettingsStore& settings,
                        const BundleInfo& info = BundleInfo::main());

    // Compares "appVersionKey" with the running version, logs the matching line and stores the
    // running version when it differs (a downgrade counts as an update).
    static void saveAppCurrentVersion(SettingsStore& settings, const BundleInfo& info = BundleInfo::main());

    static constexpr const char* kAppVersionKey = "appVersionKey";
};

} // namespace hv
