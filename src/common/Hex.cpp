/*
 * Encodes bytes as lower-case hex text twice their length.
 */
#include "common/Hex.h"

namespace hv {

std::string hexEncode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High nibble first: byte 0xA7 gives "a7".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}

} // namespace hv
