#pragma once

#include "api/ServersQuery.h"

#include <optional>
#include <string>

namespace hv {

// The location the user chose: a country (with its name and optional state) or the automatic choice.
// Stored as JSON under "vpn-config": the three texts only when present, "isAutomatic" always.
struct HVVPNManagerConfig {
    std::optional<std::string> countryCode;
    std::optional<std::string> countryName;
    std::optional<std::string> state;
    bool isAutomatic = false;

    HVVPNManagerConfig() = default;
    HVVPNManagerConfig(std::optional<std::string> countryCode, std::optional<std::string> countryName,
                       std::optional<std::string> state, bool isAutomatic)
        : countryCode(std::move(countryCode)), countryName(std::move(countryName)), state(std::move(state)),
          isAutomatic(isAutomatic) {}
    // From a data centre of the server list: always has a country code.
    HVVPNManagerConfig(const ServersQuery::Data::Server::Datacenter& datacenter, bool isAutomatic);

    // All three texts absent, automatic.
    static HVVPNManagerConfig automatic() { return {std::nullopt, std::nullopt, std::nullopt, true}; }

    // Nothing unless the text is a JSON object with a boolean "isAutomatic" and, where present, text
    // values for the other three keys.
    static std::optional<HVVPNManagerConfig> decode(const std::string& json);
    std::string encode() const;
    // The record as log lines print it.
    std::string description() const;

    friend bool operator==(const HVVPNManagerConfig&, const HVVPNManagerConfig&) = default;
};

} // namespace hv
