#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Turns the statistics output of the WireGuard tools (a "key<TAB>handshake" line, then a
// "key<TAB>rx<TAB>tx" line) into the JSON text HalvernHelper prints.
class WireguardInfoToJSONConvertor {
public:
    // Nothing when the output does not have exactly that shape (error texts, several peers). With
    // `firewallMissing`, the object also holds "firewall_missing": that list.
    static std::optional<std::string>
    convertToJSON(std::string_view statistics,
                  const std::optional<std::vector<std::string>>& firewallMissing = std::nullopt);
};

} // namespace hv
