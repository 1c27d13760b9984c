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

} // namespace

ForeignAddressCheck::ForeignAddressCheck(RouteNetlink& routing) : routing_(routing) {}

void ForeignAddressCheck::refuseTaken(const std::vector<IpPrefix>& addresses) {
    std::set<int> families;
    for (const auto& address : addresses) {
        families.insert(address.family);
    }
    for (const int family : families) {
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
            // A connected network: a route of any table that leaves by a link without a gateway. A
            // default route of that kind (a point-to-point uplink) names no network of its own.
            for (const auto& route : routes) {
                if (route.type == RTN_UNICAST && !route.viaGateway && route.outputIndex > 0 &&
                    route.destination.length > 0 && route.destination.covers(host)) {
                    throw ConfigurationError("Address " + host.addressText() + " lies in " +
                                             route.destination.text() + ", connected to " +
                                             linkName(route.outputIndex));
                }
            }
        }
    }
}

} // namespace hv::wgquick
