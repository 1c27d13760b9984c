/*
 * Encodes and decodes base64 with the standard alphabet and '=' padding. The encoder packs every
 * three bytes into 24 bits and emits four 6-bit indices. A remaining one or two bytes are padded
 * to four characters. The decoder reads groups of four characters and accepts '=' only in the last
 * two places of the final group. It rejects any other character, as well as padding whose hidden
 * bits are not zero.
 */
#include "common/Base64.h"

namespace hv {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for every started group of three bytes; 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    // One leftover byte: "M" (0x4D) gives v = 0x4D0000, indices 19 and 16, so "TQ==".
    if (bytes.size() - i == 1) {
        unsigned v = byte(i) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        unsigned v = byte(i) << 16 | byte(i + 1) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Empty text passes the length check and decodes to an empty string.
std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' counts as padding only in the final group and only in its third or fourth place.
            // "A===" fails because its second '=' goes to valueOf and is rejected.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // A data character after '=' fails, for example "AB=C".
            if (padding > 0)
                return std::nullopt; // data after padding
            v[k] = valueOf(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        // Padded places count as zero here, and the byte pushes below drop what they would fill:
        // two '=' keep one byte, one '=' keeps two.
        unsigned bits = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
        out.push_back(static_cast<char>(bits >> 16));
        if (padding < 2)
            out.push_back(static_cast<char>((bits >> 8) & 0xff));
        if (padding < 1)
            out.push_back(static_cast<char>(bits & 0xff));
        // Non-canonical encodings (stray bits under the padding) are rejected.
        if ((padding == 1 && (v[2] & 3)) || (padding == 2 && (v[1] & 15)))
            return std::nullopt;
    }
    return out;
}

} // namespace hv
