/*
 * Reads the kernel's policy rules and routes by netlink dumps through RtnetlinkReader, IPv4 always
 * and IPv6 only when the kernel lists it, and keeps of each entry just the fields a tunnel check
 * compares. One failed listing discards the whole reading instead of giving part of it.
 */
#include "vpn/TunnelRouting.h"

#include <filesystem>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <system_error>

namespace hv {

std::optional<TunnelRouting> TunnelRouting::read(const std::string& interfaceName,
                                                 const RtnetlinkReader& kernel) {
    TunnelRouting routing;
    // if_nametoindex gives 0 for a name with no link, which is how a missing tunnel shows as
    // tunnelIndex 0.
    routing.tunnelIndex = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
    // A kernel without IPv6 has no /proc/net/if_inet6; its IPv6 dumps are then skipped rather than
    // let fail.
    const bool ipv6 = std::filesystem::exists("/proc/net/if_inet6");
    try {
        for (const int family : {AF_INET, AF_INET6}) {
            if (family == AF_INET6 && !ipv6) {
                continue;
            }
            for (const RuleEntry& rule : kernel.rules(family)) {
                // A rule counts as taking every packet only when it has no selector and its action
                // is a table lookup.
                routing.rules.push_back({rule.family, rule.table, rule.fwmark, rule.invert,
                                         rule.suppressPrefixLength, rule.priority,
                                         !rule.selective && rule.looksUpTable});
            }
            for (const RouteEntry& route : kernel.routes(family)) {
                routing.routes.push_back({route.destination.family, route.table, route.destination.length,
                                          route.outputIndex, route.type == RTN_UNREACHABLE});
            }
        }
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return routing;
}

} // namespace hv
