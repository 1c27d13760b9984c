/*
 * Turns the text printed by HalvernHelper's genkey into a WireguardKeys record. parseGenkeyOutput
 * strips newlines and isolates the first braced span before decoding. regenerateKeys runs the tool
 * through the bridge and discards any pair with a missing or invalid half.
 */
#include "vpn/HVKeyStore.h"

#include "common/Log.h"
#include "vpn/HVVPNHelper.h"

namespace hv {

std::optional<WireguardKeys> HVKeyStore::parseGenkeyOutput(const std::string& output) {
    if (output.empty()) {
        return std::nullopt;
    }
    std::string text = output;
    std::erase(text, '\n');
    if (!text.starts_with("{")) {
        // Anything printed before the object (a warning line, say) is dropped.
        const auto open = text.find('{');
        // Only the text up to the first '}' after the '{' is kept. If either brace is missing, the
        // text is left as it is and the JSON decode decides.
        const auto close = open == std::string::npos ? std::string::npos : text.find('}', open + 1);
        if (close != std::string::npos) {
            text = "{" + text.substr(open + 1, close - open - 1) + "}";
        }
    }
    return WireguardKeys::decode(text);
}

void HVKeyStore::regenerateKeys(
    HVVPNHelper& helper,
    std::function<void(std::optional<WireguardKeys>, const std::optional<HVError>& error)> completion) {
    helper.generatePublicPrivateKey([completion = std::move(completion)](const std::optional<HVError>& error,
                                                                         const std::string& output) {
        auto keys = parseGenkeyOutput(output);
        // A record decoded without both keys in WireGuard form is treated exactly like no output.
        if (keys && (!keys->privateKey || !keys->publicKey || !WireguardKeys::isValidKey(*keys->privateKey) ||
                     !WireguardKeys::isValidKey(*keys->publicKey))) {
            logError("[HVKeyManager] -> genkey answered without a usable key pair");
            keys.reset();
        }
        completion(std::move(keys), error);
    });
}

} // namespace hv
