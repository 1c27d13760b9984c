#pragma once

#include "common/IpPrefix.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// A value read from a tunnel's configuration, or why it is not one. A refusal names the value only
// as re-made from what was parsed (an address as inet_ntop writes it), never as it was written: a key
// pasted where an address belongs must not reach a log.
template <typename T> struct Parsed {
    std::optional<T> value;
    std::string refusal;

    static Parsed refused(std::string why) { return Parsed{std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

struct WireguardEndpoint {
    IpPrefix host; // the family's full length
    std::uint16_t port = 0;
};

// The one reading of each value a tunnel's configuration holds, shared by the application's check of
// what the service grants, HalvernHelper's checker of what a caller hands it and the tunnel verbs
// that bring the link up, so that none of them takes a value another would read differently.
class WireguardValues {
public:
    // Standard base64 of 32 bytes in its one canonical form of 44 characters; the bytes.
    static Parsed<std::string> key(std::string_view text);
    // "ip" or "ip/length" with a length the family has (no sign, at most three digits).
    static Parsed<IpPrefix> addressPrefix(std::string_view text);
    // An IP literal alone: no brackets, no zone, no length.
    static Parsed<IpPrefix> ipAddress(std::string_view text);
    // The tunnel's own address: one host (no length, or the family's full one) that the machine may
    // take for itself. Loopback, unspecified, multicast, broadcast and link-local addresses would
    // shadow the machine's own or catch traffic meant for every host of a network.
    static Parsed<IpPrefix> tunnelAddress(std::string_view text);
    // Decimal 1-65535.
    static Parsed<std::uint16_t> port(std::string_view text);
    // "a.b.c.d:port" or "[v6]:port".
    static Parsed<WireguardEndpoint> endpoint(std::string_view text);
    // Seconds 0-65535, or "off" (0) as wg reads it.
    static Parsed<std::uint16_t> keepalive(std::string_view text);

    using ItemReader = Parsed<IpPrefix> (*)(std::string_view);
    // A comma-separated list, blanks allowed around each item, none empty; each item read by `item`.
    static Parsed<std::vector<IpPrefix>> list(std::string_view text, ItemReader item);
};

} // namespace hv
