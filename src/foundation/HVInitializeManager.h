#pragma once

#include "common/BundleInfo.h"

#include <functional>

namespace hv {

class SettingsStore;

// Runs once at launch, after the logging set-up: starts the coordinator's subscriptions and records
// which version of the app ran, so the log tells a first run and an upgrade apart.
class HVInitializeManager {
public:
    // Runs `work` when the caller sees fit (the application: once its first window is painted).
    using Later = std::function<void(std::function<void()> work)>;

    // The process-wide instance, made on the first call (later calls return it and ignore their
    // arguments). configureAppStates is the coordinator's HVAppManager::configureAppStates().
    static HVInitializeManager& shared(std::function<void()> configureAppStates, Later recordVersion = {});

    // Logs "Init", calls configureAppStates, then saveAppCurrentVersion(), through `recordVersion`
    // when given (a first run's record is a synchronous write to disk the first window need not wait
    // for), else at once.
    HVInitializeManager(std::function<void()> configureAppStates, SettingsStore& settings,
                        const BundleInfo& info = BundleInfo::main(), Later recordVersion = {});

    // Compares "appVersionKey" with the running version, logs the matching line and stores the
    // running version when it differs (a downgrade counts as an update).
    static void saveAppCurrentVersion(SettingsStore& settings, const BundleInfo& info = BundleInfo::main());

    static constexpr const char* kAppVersionKey = "appVersionKey";
};

} // namespace hv
