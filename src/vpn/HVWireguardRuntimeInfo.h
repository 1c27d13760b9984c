#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hv {

// The statistics HalvernHelper prints for the tunnel: {"handshake_timestamp": n, "rx_bytes": n,
// "tx_bytes": n}. Only the handshake time decides anything.
struct HVWireguardRuntimeInfo {
    std::optional<std::uint64_t> handshakeTimestamp; // seconds since 1970; 0 when there was none
    std::optional<std::uint64_t> rxBytes;
    std::optional<std::uint64_t> txBytes;

    // Nothing when the text is not JSON. Valid JSON always decodes: the keys are read in the order
    // above, and at the first one that is missing or not an unsigned 64-bit number an error is logged
    // and it and the ones after it stay absent.
    static std::optional<HVWireguardRuntimeInfo> decode(const std::string& json);
    // The JSON object with each present field.
    std::string encode() const;
};

} // namespace hv
