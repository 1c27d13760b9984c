/*
 * Turns the chosen location into JSON and back, and into a log line. encode writes only the texts
 * that are present and always writes the flag. decode accepts such objects and also treats null
 * values as absent.
 */
#include "vpn/HVVPNManagerConfig.h"

#include "common/Json.h"
#include "common/TextDescription.h"

namespace hv {

HVVPNManagerConfig::HVVPNManagerConfig(const ServersQuery::Data::Server::Datacenter& datacenter,
                                       bool isAutomatic)
    : countryCode(datacenter.country()), countryName(datacenter.countryName()), state(datacenter.state()),
      isAutomatic(isAutomatic) {}

std::optional<HVVPNManagerConfig> HVVPNManagerConfig::decode(const std::string& json) {
    const auto parsed = parseJson(json);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    // Without a boolean isAutomatic the whole record is rejected, even if the country keys are
    // well formed.
    const auto automatic = jsonBool(*parsed, "isAutomatic");
    if (!automatic) {
        return std::nullopt;
    }
    HVVPNManagerConfig config;
    config.isAutomatic = *automatic;
    // Each text key is optional: a missing or null key leaves the field absent. Any other
    // non-string value, such as "state": 3, rejects the whole record rather than dropping that one
    // field.
    for (auto [key, field] :
         {std::pair{"countryCode", &config.countryCode}, std::pair{"countryName", &config.countryName},
          std::pair{"state", &config.state}}) {
        const auto it = parsed->find(key);
        if (it == parsed->end() || it->is_null()) {
            continue;
        }
        if (!it->is_string()) {
            return std::nullopt;
        }
        *field = it->get<std::string>();
    }
    return config;
}

std::string HVVPNManagerConfig::encode() const {
    nlohmann::json json = nlohmann::json::object();
    if (countryCode) {
        json["countryCode"] = *countryCode;
    }
    if (countryName) {
        json["countryName"] = *countryName;
    }
    if (state) {
        json["state"] = *state;
    }
    json["isAutomatic"] = isAutomatic;
    return json.dump();
}

std::string HVVPNManagerConfig::description() const {
    return "HVVPNManagerConfig(countryCode: " + optionalDescription(countryCode) +
           ", countryName: " + optionalDescription(countryName) + ", state: " + optionalDescription(state) +
           ", isAutomatic: " + (isAutomatic ? "true" : "false") + ")";
}

} // namespace hv
