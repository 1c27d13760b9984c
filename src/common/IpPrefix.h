#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace hv {

// An IP address with a prefix length, as `ip` and `wg` read one: "10.0.0.1/24", "fd00::/64", or an
// address alone (the family's full length).
struct IpPrefix {
    int family = AF_INET; // or AF_INET6
    std::array<std::uint8_t, 16> bytes{};
    int length = 0;

    static std::optional<IpPrefix> parse(std::string_view text);

    std::size_t byteCount() const { return family == AF_INET ? 4 : 16; }
    int maxLength() const { return family == AF_INET ? 32 : 128; }
    // The network: host bits cleared, as wg keeps an allowed IP.
    IpPrefix network() const;
    // Whether every address of `other` lies in this prefix.
    bool covers(const IpPrefix& other) const;
    std::string addressText() const;
    std::string text() const { return addressText() + "/" + std::to_string(length); }
    bool operator==(const IpPrefix&) const = default;
};

} // namespace hv
