/*
 * Holds the default-port record in memory and mirrors every change to the settings store as JSON
 * under defaultPortKey. loadDefaultTunnelPortConfig fills the record; until it runs,
 * fetchTunnelDefaultPort answers 51820 and resetLastSuccessfulPort does nothing.
 * fetchTunnelDefaultPort turns the record into the port a new configuration gets.
 * updateDefaultPortConfiguration and resetLastSuccessfulPort write the validation outcome back
 * while keeping the user's choice.
 */
#include "vpn/HVTunnelPortMemory.h"

#include "common/Log.h"
#include "common/SettingsStore.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVTunnelConfiguration.h"

#include <algorithm>
#include <charconv>
#include <random>

namespace hv {

namespace {
bool isPort(long long value) {
    return value >= 1 && value <= 65535;
}

std::size_t randomDeviceIndex(std::size_t count) {
    // One engine per thread, seeded once from the random device.
    static thread_local std::mt19937 engine{std::random_device{}()};
    // count must be at least 1; with 0, count - 1 would wrap to the largest value.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine);
}
} // namespace

HVTunnelPortMemory::HVTunnelPortMemory(SettingsStore& settings, CrashReporter& crashReporter,
                                       RandomIndex randomIndex)
    : settings_(settings), crashReporter_(crashReporter),
      randomIndex_(randomIndex ? std::move(randomIndex) : RandomIndex(randomDeviceIndex)) {}

bool HVTunnelPortMemory::setDefaultPortConfig(std::optional<HVVpnManagerDefaultPortConfig> config) {
    config_ = std::move(config);
    if (config_) {
        const std::string json = config_->encode();
        return settings_.set(defaultPortKey, SettingsStore::Bytes(json.begin(), json.end()));
    }
    return settings_.remove(defaultPortKey);
}

void HVTunnelPortMemory::loadDefaultTunnelPortConfig() {
    logDebug("[HVVPNTunnelsManager] -> Load DefaultPort Config");
    if (const auto bytes = settings_.data(defaultPortKey)) {
        // A stored record that fails to decode is treated like a missing one and replaced by the
        // default.
        if (auto stored = HVVpnManagerDefaultPortConfig::decode(std::string(bytes->begin(), bytes->end()))) {
            logDebug("Load VPN Port Config -> Loaded config: " + stored->description());
            setDefaultPortConfig(std::move(stored));
            return;
        }
    }
    logDebug("[HVVPNTunnelsManager] -> Load DefaultPort Config -> Found no config");
    crashReporter_.breadCrumb("VPN tunnel Manager", "Load DefaultPort Config -> Found no config");
    // The default is stored at once, so the next load finds a record.
    setDefaultPortConfig(HVVpnManagerDefaultPortConfig{});
    const std::string description = config_->description();
    logDebug("[HVVPNTunnelsManager] -> Load DefaultPort Config -> Created config: " + description);
    crashReporter_.breadCrumb("VPN tunnel Manager",
                              "Load DefaultPort Config -> Created config: " + description);
}

int HVTunnelPortMemory::fetchTunnelDefaultPort() const {
    constexpr int fallback = HVTunnelConfiguration::fallbackPort;
    if (!config_) {
        return fallback;
    }
    const std::string& choice = config_->userSelectedPort;
    if (choice == HVVpnManagerDefaultPortConfig::lastSuccessful) {
        if (config_->lastSuccessfulPort != 0) {
            return isPort(config_->lastSuccessfulPort) ? config_->lastSuccessfulPort : fallback;
        }
        const auto& ports = HVTunnelConfiguration::defaultPorts();
        // The min clamps an injected RandomIndex that returns count or more; for example, 8
        // default ports and an index of 9 give ports[7].
        return ports[std::min(randomIndex_(ports.size()), ports.size() - 1)];
    }
    // Only ASCII digits can be read as a number; a sign, a blank or any other character gives the
    // fallback, and so does a number that is no UDP port (0 or above 65535).
    if (choice.empty() ||
        !std::all_of(choice.begin(), choice.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return fallback;
    }
    long long value = 0;
    // "1194" gives 1194, while "70000" parses but fails isPort and gives 51820.
    const auto [end, ec] = std::from_chars(choice.data(), choice.data() + choice.size(), value);
    if (ec != std::errc() || end != choice.data() + choice.size() || !isPort(value)) {
        return fallback;
    }
    return static_cast<int>(value);
}

void HVTunnelPortMemory::updateDefaultPortConfiguration(const HVTunnelConfiguration& validated) {
    if (!validated.port) {
        return;
    }
    // Keeps the user's choice, or "Last successful" when there is no record yet.
    setDefaultPortConfig(HVVpnManagerDefaultPortConfig{
        config_ ? config_->userSelectedPort : std::string(HVVpnManagerDefaultPortConfig::lastSuccessful),
        *validated.port});
}

void HVTunnelPortMemory::resetLastSuccessfulPort() {
    if (!config_) {
        return;
    }
    auto changed = *config_;
    changed.lastSuccessfulPort = 0;
    setDefaultPortConfig(changed);
}

} // namespace hv
