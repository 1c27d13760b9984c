/*
 * Turns a key pair into and out of a JSON object with optional "privateKey" and "publicKey" texts,
 * and judges a key's text by whether WireguardValues reads it as a key.
 */
#include "vpn/WireguardKeys.h"

#include "common/Json.h"
#include "common/WireguardValues.h"

#include <nlohmann/json.hpp>

namespace hv {

namespace {
// An absent key succeeds and leaves `out` untouched; a present key holding a number, null or
// anything else but a string fails.
bool readKey(const nlohmann::json& object, const char* name, std::optional<std::string>& out) {
    const auto it = object.find(name);
    if (it == object.end()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    out = it->get<std::string>();
    return true;
}
} // namespace

std::optional<WireguardKeys> WireguardKeys::decode(const std::string& json) {
    const auto parsed = parseJson(json);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    WireguardKeys keys;
    // One bad key fails the whole pair, so a decoded pair never holds just the good half.
    if (!readKey(*parsed, "privateKey", keys.privateKey) || !readKey(*parsed, "publicKey", keys.publicKey)) {
        return std::nullopt;
    }
    return keys;
}

std::string WireguardKeys::encode() const {
    nlohmann::json object = nlohmann::json::object();
    // Absent keys are left out of the object, not written as null, so decoding the output gives
    // back the same pair.
    if (privateKey) {
        object["privateKey"] = *privateKey;
    }
    if (publicKey) {
        object["publicKey"] = *publicKey;
    }
    return object.dump();
}

bool WireguardKeys::isValidKey(const std::string& text) {
    return static_cast<bool>(WireguardValues::key(text));
}

} // namespace hv
