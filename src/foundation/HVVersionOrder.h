#pragma once
// Order of application version texts as dotted numbers: "1.10.0" is newer than "1.9.0", and "1.2"
// equals "1.2.0". A part compares by its leading digits as a number (none counts as 0), then by the
// rest of the part as text, so "2.0.1-beta" sorts after "2.0.1" and a text without digits ("Unknown")
// sorts before every released version.

#include <string_view>

namespace hv {

class HVVersionOrder {
public:
    // Negative when `a` is older than `b`, 0 when they are the same version, positive when newer.
    static int compare(std::string_view a, std::string_view b);
    // Whether `offered` is a newer version than `installed`.
    static bool isNewer(std::string_view offered, std::string_view installed) {
        return compare(offered, installed) > 0;
    }
};

} // namespace hv
