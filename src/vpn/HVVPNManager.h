#pragma once

#include "common/Observable.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVVPNManagerConfig.h"

#include <optional>

namespace hv {

class HVServerManager;
class SettingsStore;

// The location the user chose (a country, with its name and optional state, or the automatic
// choice), kept under "vpn-config" across launches, and reset at logout. Connecting to it is the
// connection controller's (ConnectionController::connect, connectTo).
//
// Main thread only.
class HVVPNManager final {
public:
    static constexpr const char* configKey = "vpn-config";
    static constexpr const char* notNowKey = "vpn-not-now";

    HVVPNManager(HVServerManager& serverManager, SettingsStore& settings);
    HVVPNManager(const HVVPNManager&) = delete;
    HVVPNManager& operator=(const HVVPNManager&) = delete;

    // The chosen location; absent until loadLastSelectedServer(). Change it only through setConfig(),
    // which also stores it.
    Observable<std::optional<HVVPNManagerConfig>> config;
    void setConfig(std::optional<HVVPNManagerConfig> value);

    // Restores the stored choice, or chooses the automatic location (the completion then gets
    // [configNotFound]).
    void loadLastSelectedServer(HVErrorsCompletion completion = {});
    // Logout: forgets "vpn-not-now", the favourites and the state-level choice, and chooses the
    // automatic location. The tunnel is not touched.
    void clear();

private:
    HVServerManager& serverManager_;
    SettingsStore& settings_;
};

} // namespace hv
