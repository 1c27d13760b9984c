#include "tools/helper/wgquick/ForeignAddressCheck.h"

#include "ScriptedRtnetlink.h"
#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

using namespace hv;
using namespace hv::wgquick;
using hv::test::datagram;
using hv::test::NetlinkMessage;
using hv::test::ScriptedDump;
using hv::test::ScriptedRtnetlink;

namespace {

IpPrefix prefix(const char* text) {
    return *IpPrefix::parse(text);
}

// A kernel with one LAN link (index 2) holding 192.168.77.10 in 192.168.77.0/24.
ScriptedDump lanAddresses() {
    ifaddrmsg header{};
    header.ifa_family = AF_INET;
    header.ifa_prefixlen = 24;
    header.ifa_index = 2;
    NetlinkMessage held(RTM_NEWADDR, header);
    held.address(IFA_LOCAL, prefix("192.168.77.10"));
    return {{datagram({held, NetlinkMessage::done()})}};
}

ScriptedDump lanRoutes() {
    rtmsg header{};
    header.rtm_family = AF_INET;
    header.rtm_dst_len = 24;
    header.rtm_table = RT_TABLE_MAIN;
    header.rtm_type = RTN_UNICAST;
    NetlinkMessage connected(RTM_NEWROUTE, header);
    connected.address(RTA_DST, prefix("192.168.77.0")).u32(RTA_OIF, 2);
    return {{datagram({connected, NetlinkMessage::done()})}};
}

// The LAN's routes, with an internal network behind its router (10.20.0.0/16 via 192.168.77.1) and
// the default route through the same router.
ScriptedDump routesBehindTheRouter() {
    auto route = [](const char* destination, unsigned char length, bool viaRouter) {
        rtmsg header{};
        header.rtm_family = AF_INET;
        header.rtm_dst_len = length;
        header.rtm_table = RT_TABLE_MAIN;
        header.rtm_type = RTN_UNICAST;
        NetlinkMessage message(RTM_NEWROUTE, header);
        if (length > 0) {
            message.address(RTA_DST, prefix(destination));
        }
        if (viaRouter) {
            message.address(RTA_GATEWAY, prefix("192.168.77.1"));
        }
        message.u32(RTA_OIF, 2);
        return message;
    };
    return {{datagram({route("192.168.77.0", 24, false), route("10.20.0.0", 16, true),
                       route("0.0.0.0", 0, true), NetlinkMessage::done()})}};
}

const ScriptedDump refused{{}, 0, EPERM};

// What the check says: "" when it lets the address through, else its refusal or the listing's error.
std::string check(const char* address, std::vector<ScriptedDump> kernel) {
    RouteNetlink routing(ScriptedRtnetlink(std::move(kernel)).reader());
    try {
        ForeignAddressCheck(routing).refuseTaken({prefix(address)});
    } catch (const ConfigurationError& refusal) {
        return refusal.what();
    } catch (const std::system_error& failure) {
        return "listing failed: " + failure.code().message();
    }
    return "";
}

} // namespace

// An address the check could not compare with the machine's is no safe address: a listing that
// cannot be read fails the `up` as a taken address does, whichever of the two listings it is.
TEST(ForeignAddressCheck, AListingThatCannotBeReadFailsTheUp) {
    const struct {
        const char* name;
        const char* address;
        std::vector<ScriptedDump> kernel; // the addresses' dump, then the routes'
        std::string says;
    } cases[] = {
        {"an address of its own", "10.66.0.2/32", {lanAddresses(), lanRoutes()}, ""},
        {"an address the LAN link holds", "192.168.77.10/32", {lanAddresses(), lanRoutes()}, "is held by"},
        {"an address in the LAN's network", "192.168.77.1/32", {lanAddresses(), lanRoutes()}, "lies in"},
        {"the address listing refused", "10.66.0.2/32", {refused, lanRoutes()}, "listing failed"},
        {"the route listing refused", "10.66.0.2/32", {lanAddresses(), refused}, "listing failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = check(c.address, c.kernel);
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
        }
    }
}

// An Address becomes local for the whole machine: one another user reaches (a public host through the
// default route, an internal one through the LAN's router) would send that user's connections to
// the tunnel's owner. Only the ranges a VPN service hands out pass, and only where no route but the
// default one leads; the refusal names the address as parsed.
TEST(ForeignAddressCheck, OnlyAClientRangeNoRouteLeadsToIsAccepted) {
    const struct {
        const char* address;
        std::string says;
    } cases[] = {
        {"10.66.0.2/32", ""},
        {"172.16.5.5/32", ""},
        {"100.64.0.7/32", ""},
        {"fd66::2/128", ""},
        {"192.0.2.80/32",
         "Address 192.0.2.80 is not in a range a VPN service hands to its clients (10.0.0.0/8, "
         "172.16.0.0/12, 192.168.0.0/16, 100.64.0.0/10, fc00::/7)"},
        {"100.128.0.1/32", "Address 100.128.0.1 is not in a range"},
        {"2001:db8::1/128", "Address 2001:db8::1 is not in a range"},
        // Meant only on its own link (a member's is refused before, with the configuration).
        {"fe80::77/64", ""},
        // Host bits beyond the prefix are the host's own: the address is what is named.
        {"10.20.0.5/16", "Address 10.20.0.5 lies in 10.20.0.0/16, reached through a gateway on "},
        {"10.20.255.1/32", "Address 10.20.255.1 lies in 10.20.0.0/16, reached through a gateway on "},
        {"192.168.77.23/32", "Address 192.168.77.23 lies in 192.168.77.0/24, connected to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string said = check(c.address, {lanAddresses(), routesBehindTheRouter()});
        EXPECT_EQ(said.substr(0, c.says.size()), c.says);
        EXPECT_EQ(said.empty(), c.says.empty()) << said;
    }
}

// A route into the tunnel for part of a network connected to another link would take every local
// user's connections to it; one for a network of its own, one around the LAN (less specific than
// the LAN's own route) and a full tunnel leave them where they are.
TEST(ForeignAddressCheck, RoutesIntoTheLocalNetworkAreRefused) {
    const struct {
        const char* route;
        std::string says;
    } cases[] = {
        {"10.99.0.0/16", ""},
        {"192.168.0.0/16", ""},
        {"0.0.0.0/0", ""},
        {"192.168.77.0/24", "AllowedIPs 192.168.77.0/24 lies in 192.168.77.0/24, connected to "},
        {"192.168.77.128/25", "AllowedIPs 192.168.77.128/25 lies in 192.168.77.0/24"},
        // Host bits are the network's, as wg keeps the allowed IP.
        {"192.168.77.1/25", "AllowedIPs 192.168.77.0/25 lies in 192.168.77.0/24"},
        {"192.168.77.1/32", "AllowedIPs 192.168.77.1/32 lies in 192.168.77.0/24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        RouteNetlink routing(ScriptedRtnetlink({lanRoutes()}).reader());
        std::string said;
        try {
            ForeignAddressCheck(routing).refuseLocalRoutes({prefix(c.route)});
        } catch (const ConfigurationError& refusal) {
            said = refusal.what();
        }
        EXPECT_EQ(said.substr(0, c.says.size()), c.says);
        EXPECT_EQ(said.empty(), c.says.empty()) << said;
    }
    RouteNetlink unreadable(ScriptedRtnetlink({refused}).reader());
    EXPECT_THROW(ForeignAddressCheck(unreadable).refuseLocalRoutes({prefix("10.99.0.0/16")}),
                 std::system_error);
}
