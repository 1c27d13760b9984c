/*
 * Turns the helper's tunnel statistics JSON into an HVWireguardRuntimeInfo and back. decode parses
 * the text once, fills the three counters from a fixed key table, then reads the firewall list on
 * its own. encode writes only the fields that are present, in a fixed order.
 */
#include "vpn/HVWireguardRuntimeInfo.h"

#include "common/Json.h"
#include "common/Log.h"

#include <algorithm>

namespace hv {

std::optional<HVWireguardRuntimeInfo> HVWireguardRuntimeInfo::decode(const std::string& json) {
    const auto parsed = parseJson(json);
    if (!parsed) {
        return std::nullopt;
    }
    HVWireguardRuntimeInfo info;
    if (!parsed->is_object()) {
        logError("[HVWireguardRuntimeInfo] -> Decoding failed: the statistics are not a JSON object");
        // Valid JSON that is not an object still yields a value, with every field absent, rather
        // than nothing.
        return info;
    }
    // Each entry ties a key to the member it fills, so one loop reads all three counters in this
    // order.
    const std::pair<const char*, std::optional<std::uint64_t>*> fields[] = {
        {"handshake_timestamp", &info.handshakeTimestamp},
        {"rx_bytes", &info.rxBytes},
        {"tx_bytes", &info.txBytes},
    };
    for (const auto& [key, field] : fields) {
        const auto it = parsed->find(key);
        if (it == parsed->end()) {
            logError(std::string("[HVWireguardRuntimeInfo] -> Decoding failed: key not found: ") + key);
            // The loop breaks rather than continues, so a missing or bad key leaves it and every
            // later key absent: a bad rx_bytes keeps handshakeTimestamp but leaves rxBytes and
            // txBytes empty.
            break;
        }
        if (!it->is_number_unsigned()) {
            logError(std::string("[HVWireguardRuntimeInfo] -> Decoding failed: not an unsigned number: ") +
                     key);
            break;
        }
        *field = it->get<std::uint64_t>();
    }
    // This is read after the loop, so the list is decoded even when a counter ended the loop
    // early.
    if (const auto it = parsed->find("firewall_missing"); it != parsed->end()) {
        if (it->is_array() &&
            std::all_of(it->begin(), it->end(), [](const auto& e) { return e.is_string(); })) {
            info.firewallMissing = it->get<std::vector<std::string>>();
        } else {
            logError("[HVWireguardRuntimeInfo] -> Decoding failed: not a list of texts: firewall_missing");
        }
    }
    return info;
}

std::string HVWireguardRuntimeInfo::encode() const {
    // ordered_json keeps insertion order, so the keys come out in the order written below rather
    // than sorted.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (handshakeTimestamp) {
        object["handshake_timestamp"] = *handshakeTimestamp;
    }
    if (rxBytes) {
        object["rx_bytes"] = *rxBytes;
    }
    if (txBytes) {
        object["tx_bytes"] = *txBytes;
    }
    if (firewallMissing) {
        object["firewall_missing"] = *firewallMissing;
    }
    return object.dump();
}

} // namespace hv
