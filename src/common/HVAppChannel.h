#pragma once

#include <string>
#include <string_view>

namespace hv {

// Release channel of a build: alpha, beta, stable, or any other text kept as it came.
struct HVAppChannel {
    enum class Kind { alpha, beta, stable, unknown };
    Kind kind = Kind::unknown;
    std::string unknownText; // only for Kind::unknown

    // Exactly "ALPHA", "BETA", "STABLE" name those channels; every other text (other letter case, the
    // empty text) is unknown holding that text. Never fails.
    static HVAppChannel fromText(std::string_view text);
    // "ALPHA", "BETA", "STABLE" or the unknown text.
    std::string rawValue() const;

    friend bool operator==(const HVAppChannel&, const HVAppChannel&) = default;
};

} // namespace hv
