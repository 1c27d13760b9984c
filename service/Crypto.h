#pragma once

#include <optional>
#include <string>

namespace hv::service {

std::string hexEncode(const std::string& bytes); // lower case
std::string sha256Hex(const std::string& bytes);
std::string randomHex(size_t bytes);
std::string base64Encode(const std::string& bytes);
std::optional<std::string> base64Decode(const std::string& text); // strict: padded, canonical

// WireGuard keys (Curve25519, base64 of 32 bytes).
struct KeyPair {
    std::string privateKey, publicKey;
};
KeyPair generateKeyPair();
std::optional<std::string> publicKeyFor(const std::string& privateKeyBase64);
bool isWireGuardKey(const std::string& base64);
// The key in the hexadecimal form of WireGuard's control sockets; nothing for a text that is not a key.
std::optional<std::string> wireGuardKeyHex(const std::string& base64);

} // namespace hv::service
