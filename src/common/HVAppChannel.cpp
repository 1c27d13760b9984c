/*
 * Converts between release-channel text and HVAppChannel, keeping any text it does not recognise.
 */
#include "common/HVAppChannel.h"

namespace hv {

HVAppChannel HVAppChannel::fromText(std::string_view text) {
    if (text == "ALPHA")
        return {Kind::alpha, {}};
    if (text == "BETA")
        return {Kind::beta, {}};
    if (text == "STABLE")
        return {Kind::stable, {}};
    // Texts such as "nightly" or "alpha" become unknown and keep the text, which rawValue gives
    // back.
    return {Kind::unknown, std::string(text)};
}

std::string HVAppChannel::rawValue() const {
    switch (kind) {
    case Kind::alpha:
        return "ALPHA";
    case Kind::beta:
        return "BETA";
    case Kind::stable:
        return "STABLE";
    case Kind::unknown:
        break;
    }
    return unknownText;
}

} // namespace hv
