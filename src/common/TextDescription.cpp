/*
 * Turns a text into a double-quoted literal byte by byte, and an optional text into that literal
 * or the bare word nil, so an absent value never reads like a present one in a log line.
 */
#include "common/TextDescription.h"

#include <fmt/format.h>

namespace hv {

std::string quotedLiteral(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:X}}}", c);
            else
                out.push_back(static_cast<char>(c));
        }
    }
    out += "\"";
    return out;
}

std::string optionalDescription(const std::optional<std::string>& text) {
    return text ? quotedLiteral(*text) : std::string("nil");
}

} // namespace hv
