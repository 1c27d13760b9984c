/*
 * Splits WireGuard statistics into lines and tab-separated fields. It copies the second field of
 * the first line and the last two fields of the second line into a JSON object as written. A given
 * firewall list is added as serialised by nlohmann::json.
 */
#include "tools/helper/WireguardInfoToJSONConvertor.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace hv {

namespace {

// Always gives one more piece than there are separators: "a\tb" gives two pieces, "" gives one
// empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::optional<std::string>
WireguardInfoToJSONConvertor::convertToJSON(std::string_view statistics,
                                            const std::optional<std::vector<std::string>>& firewallMissing) {
    auto lines = split(statistics, '\n');
    // Lines after the second, such as the empty one after a final line feed, are ignored.
    if (lines.size() < 2) {
        return std::nullopt;
    }
    auto handshake = split(lines[0], '\t');
    auto transfer = split(lines[1], '\t');
    if (handshake.size() != 2 || transfer.size() != 3) {
        return std::nullopt;
    }
    std::string json = "{\"handshake_timestamp\": ";
    // Fields are copied unchecked; only their count has been tested.
    json.append(handshake[1]);
    json += ", \"rx_bytes\": ";
    json.append(transfer[1]);
    json += ", \"tx_bytes\": ";
    json.append(transfer[2]);
    if (firewallMissing) {
        json += ", \"firewall_missing\": " + nlohmann::json(*firewallMissing).dump();
    }
    json += "}";
    return json;
}

} // namespace hv
