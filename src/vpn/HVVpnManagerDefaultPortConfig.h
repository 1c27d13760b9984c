#pragma once

#include <optional>
#include <string>

namespace hv {

// The user's WireGuard port choice and the last port that worked. Stored as JSON (both keys
// required when read) under the settings key "defaultPortKey".
struct HVVpnManagerDefaultPortConfig {
    static constexpr const char* lastSuccessful = "Last successful";

    std::string userSelectedPort = lastSuccessful; // "Last successful", or a port in decimal digits
    int lastSuccessfulPort = 0;                    // 0 means none

    // Nothing unless the text is a JSON object with a string "userSelectedPort" and an integer
    // "lastSuccessfulPort".
    static std::optional<HVVpnManagerDefaultPortConfig> decode(const std::string& json);
    std::string encode() const;
    // For log lines and breadcrumbs.
    std::string description() const;

    friend bool operator==(const HVVpnManagerDefaultPortConfig&,
                           const HVVpnManagerDefaultPortConfig&) = default;
};

} // namespace hv
