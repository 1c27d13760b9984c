#include "tools/helper/wgquick/ForeignAddressCheck.h"

#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"

#include <algorithm>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <set>
#include <string>

namespace hv::wgquick {

namespace {

std::string linkName(int index) {
    char name[IF_NAMESIZE] = {};
    if (index > 0 && ::if_indextoname(static_cast<unsigned>(index), name)) {
        return name;
    }
    return "link " + std::to_string(index);
}

IpPrefix hostOf(const IpPrefix& address) {
    IpPrefix host = address;
    host.length = host.maxLength();
    return host;
}

const IpPrefix kIpv6LinkLocal = *IpPrefix::parse("fe80::/10");

// The network connected to another link that holds all of `prefix`: a route of any table that leaves
// by a link without a gateway. A default route of that kind (a point-to-point uplink) names no
// network of its own.
const RouteEntry* connectedNetworkOf(const IpPrefix& prefix, const std::vector<RouteEntry>& routes) {
    for (const auto& route : routes) {
        if (route.type == RTN_UNICAST && !route.viaGateway && route.outputIndex > 0 &&
            route.destination.length > 0 && route.destination.covers(prefix)) {
            return &route;
        }
    }
    return nullptr;
}

// The ranges a VPN service hands its clients addresses from: private networks and the carrier-grade
// NAT range. An address outside them is a public host's (or a special one's) that the machine may
// reach through its default route, and taken by the tunnel it would capture those connections.
const std::vector<IpPrefix>& clientRanges() {
    static const std::vector<IpPrefix> ranges = [] {
        std::vector<IpPrefix> parsed;
        for (const char* text :
             {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10", "fc00::/7"}) {
            parsed.push_back(*IpPrefix::parse(text));
        }
        return parsed;
    }();
    return ranges;
}

std::string rangesText() {
    std::string text;
    for (const auto& range : clientRanges()) {
        text += (text.empty() ? "" : ", ") + range.text();
    }
    return text;
}

// The most specific route of any table but a default one that covers `host`: whatever reaches it
// that way (a host of the LAN, an internal host behind the LAN's router) is another user's
// destination as well.
const RouteEntry* routeCovering(const IpPrefix& host, const std::vector<RouteEntry>& routes) {
    const RouteEntry* best = nullptr;
    for (const auto& route : routes) {
        if (route.destination.length > 0 && route.destination.covers(host) &&
            (!best || route.destination.length > best->destination.length)) {
            best = &route;
        }
    }
    return best;
}

std::string howReached(const RouteEntry& route) {
    if (route.outputIndex <= 0) {
        return "a route of table " + std::to_string(route.table);
    }
    return (route.viaGateway ? "reached through a gateway on " : "connected to ") +
           linkName(route.outputIndex);
}

std::set<int> familiesOf(const std::vector<IpPrefix>& prefixes) {
    std::set<int> families;
    for (const auto& prefix : prefixes) {
        families.insert(prefix.family);
    }
    return families;
}

} // namespace

ForeignAddressCheck::ForeignAddressCheck(RouteNetlink& routing) : routing_(routing) {}

void ForeignAddressCheck::refuseTaken(const std::vector<IpPrefix>& addresses) {
    for (const int family : familiesOf(addresses)) {
        const auto held = routing_.addressesOfAllLinks(family);
        const auto routes = routing_.routes(family);
        for (const auto& address : addresses) {
            if (address.family != family) {
                continue;
            }
            // Named as parsed, never as written: the text a caller wrote reaches no log.
            const IpPrefix host = hostOf(address);
            // An IPv6 link-local address is only ever meant on its own link: every link has fe80::/64
            // and its own address in it without taking another link's. (HalvernHelper refuses one in a
            // member's configuration before it comes here.)
            if (kIpv6LinkLocal.covers(host)) {
                continue;
            }
            if (std::none_of(clientRanges().begin(), clientRanges().end(),
                             [&](const IpPrefix& range) { return range.covers(host); })) {
                throw ConfigurationError("Address " + host.addressText() +
                                         " is not in a range a VPN service hands to its clients (" +
                                         rangesText() + ")");
            }
            for (const auto& entry : held) {
                if (hostOf(entry.address) == host) {
                    throw ConfigurationError("Address " + host.addressText() + " is held by " +
                                             linkName(entry.index));
                }
            }
            if (const RouteEntry* route = routeCovering(host, routes)) {
                throw ConfigurationError("Address " + host.addressText() + " lies in " +
                                         route->destination.text() + ", " + howReached(*route));
            }
        }
    }
}

void ForeignAddressCheck::refuseLocalRoutes(const std::vector<IpPrefix>& routes) {
    for (const int family : familiesOf(routes)) {
        const auto present = routing_.routes(family);
        for (const auto& route : routes) {
            const IpPrefix network = route.network();
            // Link-local networks are told apart by their link, as for addresses.
            if (route.family != family || route.length == 0 || kIpv6LinkLocal.covers(network)) {
                continue;
            }
            if (const RouteEntry* connected = connectedNetworkOf(network, present)) {
                throw ConfigurationError("AllowedIPs " + network.text() + " lies in " +
                                         connected->destination.text() + ", connected to " +
                                         linkName(connected->outputIndex));
            }
        }
    }
}

} // namespace hv::wgquick
