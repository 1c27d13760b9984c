#pragma once

#include <optional>
#include <string>

namespace hv {

// The last automatic location choice. JSON keys "countryName", "countryCode", "state"; a key is
// written only when present and may be missing when read.
struct HVAutomaticSelectedServer {
    std::optional<std::string> countryName;
    std::optional<std::string> countryCode;
    std::optional<std::string> state;

    // Nothing unless the text is a JSON object whose present keys hold strings.
    static std::optional<HVAutomaticSelectedServer> decode(const std::string& json);
    std::string encode() const;
};

} // namespace hv
