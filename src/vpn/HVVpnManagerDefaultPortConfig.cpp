/*
 * Converts the port choice to and from JSON for settings, and prints it for logs. encode uses
 * ordered_json, so the keys keep the order userSelectedPort, then lastSuccessfulPort.
 */
#include "vpn/HVVpnManagerDefaultPortConfig.h"

#include "common/Json.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace hv {

std::optional<HVVpnManagerDefaultPortConfig> HVVpnManagerDefaultPortConfig::decode(const std::string& json) {
    const auto parsed = parseJson(json);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    // Both keys must be present with the right JSON types. A port stored as a string, such as
    // "51820", does not decode.
    const auto selected = parsed->find("userSelectedPort");
    const auto last = parsed->find("lastSuccessfulPort");
    if (selected == parsed->end() || !selected->is_string() || last == parsed->end() ||
        !last->is_number_integer()) {
        return std::nullopt;
    }
    // Out of int's range cannot be a port or "none"; it decodes no better than a missing key.
    if (last->is_number_unsigned()
            ? last->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
            : (last->get<std::int64_t>() < std::numeric_limits<int>::min() ||
               last->get<std::int64_t>() > std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // The range check above makes this cast lossless. An unsigned value here is at most INT_MAX,
    // so reading it as int64 and narrowing gives back the same number: 51820 stays 51820.
    return HVVpnManagerDefaultPortConfig{selected->get<std::string>(),
                                         static_cast<int>(last->get<std::int64_t>())};
}

std::string HVVpnManagerDefaultPortConfig::encode() const {
    nlohmann::ordered_json object;
    object["userSelectedPort"] = userSelectedPort;
    object["lastSuccessfulPort"] = lastSuccessfulPort;
    return object.dump();
}

std::string HVVpnManagerDefaultPortConfig::description() const {
    return "HVVpnManagerDefaultPortConfig(userSelectedPort: \"" + userSelectedPort +
           "\", lastSuccessfulPort: " + std::to_string(lastSuccessfulPort) + ")";
}

} // namespace hv
