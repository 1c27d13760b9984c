#pragma once

#include "common/IpPrefix.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hv::wgquick {

// A configuration the tunnel refuses; the text names the setting, never its value (a pasted key
// must not reach the helper's log).
class ConfigurationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PeerSettings {
    std::string publicKey; // 32 bytes
    std::vector<IpPrefix> allowedIps;
    std::optional<IpPrefix> endpoint; // a host address
    std::uint16_t endpointPort = 0;
    std::optional<int> persistentKeepalive;
};

// The part of wg-quick's configuration HalvernHelper writes: [Interface] PrivateKey and Address;
// [Peer] PublicKey, AllowedIPs, Endpoint (an IP literal) and PersistentKeepalive. Section and key
// names in any letter case, blanks around '=' and ',' and comments as wg reads them.
struct TunnelConfiguration {
    std::optional<std::string> privateKey; // 32 bytes
    std::vector<IpPrefix> addresses;
    std::vector<PeerSettings> peers;

    static TunnelConfiguration read(const std::filesystem::path& file);
    static TunnelConfiguration parse(const std::string& text, const std::string& fileName);

    // Whether some peer routes all of the family (a zero prefix), which makes a full tunnel of it.
    bool routesAll(int family) const;
    // The routes wg-quick adds: every distinct allowed network, longest prefix first, IPv6 before
    // IPv4 among equals (the order `sort -nr` gives its listing).
    std::vector<IpPrefix> routes() const;
};

} // namespace hv::wgquick
