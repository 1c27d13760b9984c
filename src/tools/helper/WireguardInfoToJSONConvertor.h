#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hv {

// Turns the statistics output of the WireGuard tools (a "key<TAB>handshake" line, then a
// "key<TAB>rx<TAB>tx" line) into the JSON text HalvernHelper prints.
class WireguardInfoToJSONConvertor {
public:
    // Nothing when the output does not have exactly that shape (error texts, several peers).
    static std::optional<std::string> convertToJSON(std::string_view statistics);
};

} // namespace hv
