#include "vpn/HVTunnelConfiguration.h"

#include "common/IpLiteral.h"
#include "common/Log.h"
#include "common/SettingsStore.h"
#include "common/WireguardValues.h"
#include "vpn/HVKeyManager.h"
#include "vpn/WireguardKeys.h"

#include <fstream>
#include <sstream>

namespace hv {

namespace {
// The placeholder names a server that is never reachable: it exists only so that the tunnel manager
// has a candidate before the first real list arrives, and the server key and address go as a pair.
constexpr const char* placeholderServerKey = "VyklBcjUkuiGkO3SX8GrxUUv9K7gsm0muc2SngLKHgo=";
constexpr const char* placeholderEndpoint = "192.0.2.1";
} // namespace

HVTunnelConfiguration::HVTunnelConfiguration()
    : publicKey(placeholderServerKey),
      address("10.0.15.110/32"), dnsServers{{"default", "172.16.0.1"},
                                            {"ad_blocking", "172.16.0.2"},
                                            {"malware_blocking", "172.16.0.3"},
                                            {"ad_malware_blocking", "172.16.0.4"}},
      endpoint(placeholderEndpoint), allowedIPs("0.0.0.0/0"), port(fallbackPort) {}

const std::vector<int>& HVTunnelConfiguration::defaultPorts() {
    static const std::vector<int> ports{51820, 1194, 2049, 2050, 30587, 41893, 48574, 58237};
    return ports;
}

std::optional<std::string> HVTunnelConfiguration::dnsServerIp(const SettingsStore& settings) const {
    static const std::map<std::string, std::string> profiles{{"off", "default"},
                                                             {"ads", "ad_blocking"},
                                                             {"malware", "malware_blocking"},
                                                             {"both", "ad_malware_blocking"}};
    std::string profile = "default";
    if (const auto choice = settings.text("HVVPNPlusSettings")) {
        if (const auto it = profiles.find(*choice); it != profiles.end()) {
            profile = it->second;
        }
    }
    if (const auto it = dnsServers.find(profile); it != dnsServers.end()) {
        return it->second;
    }
    return std::nullopt;
}

namespace {
// Whether an interface made now (the tunnel's) gets IPv6: not when the kernel has none or the
// administrator turned it off for new interfaces.
bool newInterfacesHaveIPv6() {
    std::ifstream in("/proc/sys/net/ipv6/conf/default/disable_ipv6");
    int disabled = 1;
    return in >> disabled && disabled == 0;
}
} // namespace

std::optional<std::string>
HVTunnelConfiguration::wireguardConfiguration(HVKeyManager& keys, const SettingsStore& settings) const {
    return wireguardConfiguration(keys.getPrivateKey(),
                                  settings.boolean("HVKeepAliveOnSleep").value_or(false),
                                  newInterfacesHaveIPv6());
}

std::string HVTunnelConfiguration::routedRangesHere() const {
    return newInterfacesHaveIPv6() ? routedRanges() : allowedIPs;
}

std::optional<std::string>
HVTunnelConfiguration::wireguardConfiguration(const std::optional<std::string>& privateKey, bool keepAlive,
                                              bool routeIPv6) const {
    if (!privateKey || privateKey->empty()) {
        return std::nullopt;
    }
    if (!WireguardKeys::isValidKey(*privateKey)) {
        logError("[HVTunnelConfiguration] -> The stored private key is not a WireGuard key");
        return std::nullopt;
    }
    if (const auto field = invalidField()) {
        logError("[HVTunnelConfiguration] -> Refusing to render a configuration with an invalid " + *field);
        return std::nullopt;
    }
    // An IPv6 endpoint needs brackets, or its port would read as part of the address.
    const std::string host = isIPv6Literal(endpoint) ? "[" + endpoint + "]" : endpoint;
    std::ostringstream text;
    text << "[Interface]\n"
         << "PrivateKey = " << *privateKey << "\n"
         << "Address = " << address << "\n"
         << "\n"
         << "[Peer]\n"
         << "PublicKey = " << publicKey << "\n"
         << "AllowedIPs = " << (routeIPv6 ? routedRanges() : allowedIPs) << "\n"
         << "Endpoint = " << host << ":" << effectivePort() << "\n";
    if (keepAlive) {
        text << "PersistentKeepalive = 25\n";
    }
    return text.str();
}

std::string HVTunnelConfiguration::routedRanges() const {
    bool allOfIPv4 = false;
    std::istringstream ranges(allowedIPs);
    std::string range;
    while (std::getline(ranges, range, ',')) {
        const auto first = range.find_first_not_of(' ');
        const auto last = range.find_last_not_of(' ');
        const std::string trimmed = first == std::string::npos ? "" : range.substr(first, last - first + 1);
        if (trimmed == "::/0") {
            return allowedIPs;
        }
        allOfIPv4 = allOfIPv4 || trimmed == "0.0.0.0/0";
    }
    return allOfIPv4 ? allowedIPs + ", ::/0" : allowedIPs;
}

std::optional<std::string> HVTunnelConfiguration::invalidField() const {
    // The field's name, then the reading's own words: a refusal never repeats a value as the service
    // wrote it, only an address as it was read.
    auto refused = [](const char* field, const auto& parsed) -> std::optional<std::string> {
        if (parsed) {
            return std::nullopt;
        }
        return std::string(field) + " (" + parsed.refusal + ")";
    };
    if (auto bad = refused("publicKey", WireguardValues::key(publicKey))) {
        return bad;
    }
    // The interface gets these addresses with their prefix: a range ("0.0.0.0/0") would route the
    // whole range onto the tunnel's link instead of naming this device.
    if (auto bad = refused("address", WireguardValues::list(address, WireguardValues::tunnelAddress))) {
        return bad;
    }
    if (auto bad = refused("endpoint", WireguardValues::ipAddress(endpoint))) {
        return bad;
    }
    if (auto bad = refused("allowedIPs", WireguardValues::list(allowedIPs, WireguardValues::addressPrefix))) {
        return bad;
    }
    if (port) {
        if (auto bad = refused("port", WireguardValues::port(std::to_string(*port)))) {
            return bad;
        }
    }
    // Only the four filtering profiles ever reach HalvernHelper; an empty entry means "no server".
    for (const char* profile : {"default", "ad_blocking", "malware_blocking", "ad_malware_blocking"}) {
        const auto it = dnsServers.find(profile);
        if (it != dnsServers.end() && !it->second.empty()) {
            if (auto bad = refused("dnsServers", WireguardValues::ipAddress(it->second))) {
                return bad;
            }
        }
    }
    return std::nullopt;
}

} // namespace hv
