#include "tools/helper/wgquick/ForeignAddressCheck.h"

#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <set>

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
            const IpPrefix host = hostOf(address);
            // An IPv6 link-local address is only ever meant on its own link: every link has fe80::/64
            // and its own address in it without taking another link's.
            if (kIpv6LinkLocal.covers(host)) {
                continue;
            }
            for (const auto& entry : held) {
                if (hostOf(entry.address) == host) {
                    throw ConfigurationError("Address " + host.addressText() + " is held by " +
                                             linkName(entry.index));
                }
            }
            if (const RouteEntry* network = connectedNetworkOf(host, routes)) {
                throw ConfigurationError("Address " + host.addressText() + " lies in " +
                                         network->destination.text() + ", connected to " +
                                         linkName(network->outputIndex));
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
