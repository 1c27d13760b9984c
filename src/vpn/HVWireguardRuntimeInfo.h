#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// The statistics HalvernHelper prints for the tunnel: {"handshake_timestamp": n, "rx_bytes": n,
// "tx_bytes": n}, and for a tunnel that has a firewall table "firewall_missing": [what of it is gone].
// The handshake time decides whether the tunnel works, the firewall list whether it is whole.
struct HVWireguardRuntimeInfo {
    std::optional<std::uint64_t> handshakeTimestamp; // seconds since 1970; 0 when there was none
    std::optional<std::uint64_t> rxBytes;
    std::optional<std::uint64_t> txBytes;
    // Absent when the answer says nothing of the firewall (a helper that does not look at it).
    std::optional<std::vector<std::string>> firewallMissing;

    // Nothing when the text is not JSON. Valid JSON always decodes: the three numbers are read in the
    // order above, and at the first one that is missing or not an unsigned 64-bit number an error is
    // logged and it and the ones after it stay absent. The firewall list is read on its own: present
    // only as a list of texts.
    static std::optional<HVWireguardRuntimeInfo> decode(const std::string& json);
    // The JSON object with each present field.
    std::string encode() const;
};

} // namespace hv
