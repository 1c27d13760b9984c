#include "foundation/HVVersionOrder.h"

#include <algorithm>
#include <cctype>

namespace hv {

namespace {

struct Part {
    bool hasDigits;
    std::string_view digits; // leading zeros removed
    std::string_view rest;
};

Part splitPart(std::string_view part) {
    std::size_t n = 0;
    while (n < part.size() && std::isdigit(static_cast<unsigned char>(part[n])))
        ++n;
    std::string_view digits = part.substr(0, n);
    // Compared by length then text, so a number of any size orders correctly without overflowing.
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    if (digits == "0")
        digits = {};
    return {n > 0, digits, part.substr(n)};
}

// A version that has run out of parts reads on as zeros, so "1.2" equals "1.2.0".
std::string_view nextPart(std::string_view& text, bool exhausted) {
    if (exhausted)
        return "0";
    const std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    return part;
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

int HVVersionOrder::compare(std::string_view a, std::string_view b) {
    bool aDone = a.empty();
    bool bDone = b.empty();
    while (!aDone || !bDone) {
        const Part pa = splitPart(nextPart(a, aDone));
        const Part pb = splitPart(nextPart(b, bDone));
        aDone = aDone || a.empty();
        bDone = bDone || b.empty();
        // A part without a number ("Unknown") comes before every numbered one.
        if (pa.hasDigits != pb.hasDigits)
            return pa.hasDigits ? 1 : -1;
        if (pa.digits.size() != pb.digits.size())
            return pa.digits.size() < pb.digits.size() ? -1 : 1;
        if (int c = pa.digits.compare(pb.digits))
            return sign(c);
        if (int c = pa.rest.compare(pb.rest))
            return sign(c);
    }
    return 0;
}

} // namespace hv
