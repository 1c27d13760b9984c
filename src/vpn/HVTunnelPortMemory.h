#pragma once

#include "vpn/HVVpnManagerDefaultPortConfig.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace hv {

class CrashReporter;
class SettingsStore;
struct HVTunnelConfiguration;

// The application's memory of WireGuard ports: the user's choice and the last port that validated,
// kept under "defaultPortKey", and the rule that gives each new candidate configuration its port.
// The tunnel manager owns one and exposes it as its port members; the default-port page reads and
// writes the record through it. Main thread only.
class HVTunnelPortMemory {
public:
    static constexpr const char* defaultPortKey = "defaultPortKey";
    // Picks an index below the given count; the default draws uniformly from a random device.
    using RandomIndex = std::function<std::size_t(std::size_t count)>;

    HVTunnelPortMemory(SettingsStore& settings, CrashReporter& crashReporter, RandomIndex randomIndex = {});

    // The record in memory; absent until loaded or set.
    const std::optional<HVVpnManagerDefaultPortConfig>& defaultPortConfig() const { return config_; }
    // Every assignment is stored at once; assigning nothing removes the stored record. False when the
    // change did not reach the disk (it holds in memory for this run only).
    bool setDefaultPortConfig(std::optional<HVVpnManagerDefaultPortConfig> config);

    // Loads the stored record, or creates and stores the default one ("Last successful", 0) when there
    // is none or it does not decode. Never fails.
    void loadDefaultTunnelPortConfig();

    // The port for a new candidate configuration: without a record 51820; "Last successful" gives
    // the remembered port, or a random one of the default ports when none is remembered; a choice in
    // decimal digits gives that port. Anything unreadable, and any port outside 1-65535, gives 51820.
    int fetchTunnelDefaultPort() const;

    // Remembers the port of a configuration that validated; a configuration without a port changes
    // nothing.
    void updateDefaultPortConfiguration(const HVTunnelConfiguration& validated);

    // Forgets the remembered port after a failed validation (stored); nothing without a record.
    void resetLastSuccessfulPort();

private:
    SettingsStore& settings_;
    CrashReporter& crashReporter_;
    RandomIndex randomIndex_;
    std::optional<HVVpnManagerDefaultPortConfig> config_;
};

} // namespace hv
