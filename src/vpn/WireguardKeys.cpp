#include "vpn/WireguardKeys.h"

#include "common/Json.h"

#include <nlohmann/json.hpp>

namespace hv {

namespace {
constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
    if (!readKey(*parsed, "privateKey", keys.privateKey) || !readKey(*parsed, "publicKey", keys.publicKey)) {
        return std::nullopt;
    }
    return keys;
}

std::string WireguardKeys::encode() const {
    nlohmann::json object = nlohmann::json::object();
    if (privateKey) {
        object["privateKey"] = *privateKey;
    }
    if (publicKey) {
        object["publicKey"] = *publicKey;
    }
    return object.dump();
}

bool WireguardKeys::isValidKey(const std::string& text) {
    // 32 bytes are 43 base64 digits and one "=": the last digit carries only 4 bits, so its low two
    // bits must be zero for the text to be the one canonical form of its bytes.
    if (text.size() != 44 || text[43] != '=') {
        return false;
    }
    for (std::size_t i = 0; i < 43; ++i) {
        if (base64Alphabet.find(text[i]) == std::string_view::npos) {
            return false;
        }
    }
    return (base64Alphabet.find(text[42]) & 3) == 0;
}

} // namespace hv
