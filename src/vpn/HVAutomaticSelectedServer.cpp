/*
 * Converts the last automatic location choice to and from JSON text. decode reads three optional
 * string keys and rejects the whole record if any present key holds something other than a string.
 * encode writes only the fields that hold a value.
 */
#include "vpn/HVAutomaticSelectedServer.h"

#include "common/Json.h"

namespace hv {

std::optional<HVAutomaticSelectedServer> HVAutomaticSelectedServer::decode(const std::string& json) {
    const auto parsed = parseJson(json);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    HVAutomaticSelectedServer server;
    const std::pair<const char*, std::optional<std::string>*> fields[] = {
        {"countryName", &server.countryName}, {"countryCode", &server.countryCode}, {"state", &server.state}};
    for (const auto& [key, field] : fields) {
        const auto it = parsed->find(key);
        // A missing key and an explicit null both leave the field empty; for example
        // {"state":null} decodes to a record with no state.
        if (it == parsed->end() || it->is_null()) {
            continue;
        }
        if (!it->is_string()) {
            return std::nullopt;
        }
        *field = it->get<std::string>();
    }
    return server;
}

std::string HVAutomaticSelectedServer::encode() const {
    // ordered_json keeps insertion order, so the output always lists countryName, countryCode,
    // state.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (countryName) {
        object["countryName"] = *countryName;
    }
    if (countryCode) {
        object["countryCode"] = *countryCode;
    }
    if (state) {
        object["state"] = *state;
    }
    return object.dump();
}

} // namespace hv
