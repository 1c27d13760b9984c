#pragma once

#include <optional>
#include <string>

namespace hv {

// A key pair as HalvernHelper's "genkey" prints it. Either key may be missing.
struct WireguardKeys {
    std::optional<std::string> privateKey; // JSON key "privateKey"
    std::optional<std::string> publicKey;  // JSON key "publicKey"

    // Decodes a JSON object; other keys are ignored, a key holding anything but a string fails.
    // Nothing when the text is not such an object.
    static std::optional<WireguardKeys> decode(const std::string& json);
    // The JSON object with each present key.
    std::string encode() const;

    // Whether the text is a WireGuard key: standard base64 of exactly 32 bytes (44 characters).
    static bool isValidKey(const std::string& text);

    friend bool operator==(const WireguardKeys&, const WireguardKeys&) = default;
};

} // namespace hv
