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
