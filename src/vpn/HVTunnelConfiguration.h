#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class HVKeyManager;
class SettingsStore;

// One candidate WireGuard tunnel: a server's parameters as the service granted them to this device.
// A plain value, copied freely. The WireGuard configuration text built here is the only form of it in
// the whole system; HalvernHelper stores it unchanged.
struct HVTunnelConfiguration {
    std::string publicKey;                         // the server's WireGuard public key (base64)
    std::string address;                           // the tunnel address granted to this device
    std::map<std::string, std::string> dnsServers; // DNS server per filtering profile (see dnsServerIp)
    std::string endpoint;                          // the server's IP address, without port
    std::string allowedIPs;                        // ranges routed through the tunnel
    std::optional<int> port;                       // the server's UDP port; absent means 51820

    static constexpr int fallbackPort = 51820;

    // The built-in placeholder configuration the tunnel manager starts with until the first real
    // candidate list replaces it.
    HVTunnelConfiguration();

    // The ports the user may choose from, in display order; also the pool of the random choice.
    static const std::vector<int>& defaultPorts();

    // The DNS server for the user's filtering choice (setting "HVVPNPlusSettings": "off", "ads",
    // "malware", "both"; anything else counts as "off"), or nothing when this configuration has no
    // server for that profile. There is deliberately no second lookup under "default".
    std::optional<std::string> dnsServerIp(const SettingsStore& settings) const;

    // The WireGuard configuration text (AllowedIPs from routedRanges()) with the device's private key
    // from the key manager and the keep-alive line when the setting "HVKeepAliveOnSleep" is true. Nothing
    // when the device has no private key (the caller then regenerates keys) or when a field fails the checks
    // of invalidField().
    std::optional<std::string> wireguardConfiguration(HVKeyManager& keys,
                                                      const SettingsStore& settings) const;

    // The same text from an explicit private key and keep-alive choice; `routeIPv6` false (a kernel
    // whose new interfaces get no IPv6, where an IPv6 route would fail the tunnel) keeps allowedIPs
    // as they are.
    std::optional<std::string> wireguardConfiguration(const std::optional<std::string>& privateKey,
                                                      bool keepAlive, bool routeIPv6 = true) const;

    // The first field whose value must not enter a configuration text, named and followed by the reason
    // in parentheses ("address (127.0.0.1 is a loopback address)"), or nothing when every field is
    // acceptable. Each value is read as HalvernHelper reads it (WireguardValues): values come from the
    // service, and a line break in one of them would smuggle directives into the text.
    std::optional<std::string> invalidField() const;

    // The ranges the AllowedIPs line routes: allowedIPs, with "::/0" added when it routes all of IPv4
    // but not all of IPv6. Without it IPv6 would leave beside the tunnel whenever the server grants
    // no IPv6 address; with it such packets enter the tunnel and end at the server.
    std::string routedRanges() const;
    // What the AllowedIPs line of a configuration rendered on this machine routes: routedRanges(), or
    // allowedIPs alone where new interfaces get no IPv6.
    std::string routedRangesHere() const;

    // The port the endpoint line uses.
    int effectivePort() const { return port.value_or(fallbackPort); }

    friend bool operator==(const HVTunnelConfiguration&, const HVTunnelConfiguration&) = default;
};

} // namespace hv
