/*
 * Small helpers over OpenSSL: lower-case hex, SHA-256 digests, random bytes, strict base64, and
 * X25519 keys in WireGuard's base64 form. Key checks and hex conversion all go through
 * base64Decode, so a key is any canonical, padded base64 text of exactly 32 bytes.
 */
#include "Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace hv::service {

std::string hexEncode(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    return hexEncode(std::string(reinterpret_cast<const char*>(digest), len));
}

std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return hexEncode(raw);
}

std::string base64Encode(const std::string& bytes) {
    // Four characters per started group of three bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes; 32 bytes give 45, of which 44 are kept.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes, so the pad is subtracted: a 44-character key
    // ending in one = decodes to 33 bytes, trimmed to 32.
    std::string out(text.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    size_t pad = 0;
    if (text.back() == '=')
        ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    // The round trip turns away texts that decode but would encode differently, such as ones whose
    // last character before the padding has unused bits set.
    if (base64Encode(out) != text)
        return std::nullopt; // refuse non-canonical texts
    return out;
}

KeyPair generateKeyPair() {
    std::string priv(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(priv.data()), 32) != 1)
        throw std::runtime_error("no random bytes");
    KeyPair pair;
    pair.privateKey = base64Encode(priv);
    pair.publicKey = *publicKeyFor(pair.privateKey);
    return pair;
}

std::optional<std::string> publicKeyFor(const std::string& privateKeyBase64) {
    auto raw = base64Decode(privateKeyBase64);
    if (!raw || raw->size() != 32)
        return std::nullopt;
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(raw->data()), 32);
    if (!key)
        return std::nullopt;
    std::string pub(32, '\0');
    size_t len = 32;
    bool ok = EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pub.data()), &len) == 1;
    EVP_PKEY_free(key);
    if (!ok || len != 32)
        return std::nullopt;
    return base64Encode(pub);
}

// Any 32 bytes count as a key; no point on the curve is checked.
bool isWireGuardKey(const std::string& text) {
    return wireGuardKeyHex(text).has_value();
}

std::optional<std::string> wireGuardKeyHex(const std::string& base64) {
    auto raw = base64Decode(base64);
    if (!raw || raw->size() != 32)
        return std::nullopt;
    return hexEncode(*raw);
}

} // namespace hv::service
