/*
 * Tests for RtnetlinkReader, which lists rules, routes and addresses over rtnetlink. Most tests
 * script a fake kernel with ScriptedRtnetlink: each ScriptedDump answers one opened channel with
 * given datagrams and may end in an error. reader() returns a reader bound to that script, and
 * requests() and opened() report what the reader sent and how many channels it opened. The helpers
 * rule() and address() build the messages a kernel would send, and listingError() turns a thrown
 * std::system_error into its errno. The last test uses a default reader against the real kernel.
 */
#include "common/RtnetlinkReader.h"

#include "ScriptedRtnetlink.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <linux/fib_rules.h>
#include <system_error>

using namespace hv;
using hv::test::datagram;
using hv::test::NetlinkMessage;
using hv::test::ScriptedDump;
using hv::test::ScriptedRtnetlink;

namespace {

// The test texts are all valid prefixes, so parse's result is used without a check.
IpPrefix prefix(const char* text) {
    return *IpPrefix::parse(text);
}

NetlinkMessage rule(std::uint32_t table, std::uint32_t priority) {
    fib_rule_hdr header{};
    header.family = AF_INET;
    header.action = FR_ACT_TO_TBL;
    // The header's table field is only 8 bits, so a table of 256 or more goes only in FRA_TABLE;
    // for example, 51820 leaves 0 in the header.
    header.table = table < 256 ? static_cast<std::uint8_t>(table) : 0;
    NetlinkMessage message(RTM_NEWRULE, header);
    // The action is "to table" and there is no selector, so such a rule picks every packet and
    // looks up a table.
    message.u32(FRA_TABLE, table).u32(FRA_PRIORITY, priority);
    return message;
}

NetlinkMessage address(int index, const char* text) {
    const IpPrefix held = prefix(text);
    ifaddrmsg header{};
    header.ifa_family = static_cast<std::uint8_t>(held.family);
    header.ifa_prefixlen = static_cast<std::uint8_t>(held.length);
    header.ifa_index = static_cast<std::uint32_t>(index);
    NetlinkMessage message(RTM_NEWADDR, header);
    message.address(IFA_LOCAL, held).address(IFA_ADDRESS, held);
    return message;
}

// The errno a listing failed with; 0 when it did not.
int listingError(const std::function<void()>& listing) {
    try {
        listing();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

} // namespace

// The kernel answers a dump in as many datagrams as it likes, several messages in each: the listing
// is all of them, in order, and only once the end message came.
TEST(RtnetlinkReader, ReadsAnAnswerSpreadOverSeveralDatagrams) {
    // The fwmark added below makes this rule selective, and FIB_RULE_INVERT must come back as
    // invert.
    fib_rule_hdr inverted{};
    inverted.family = AF_INET;
    inverted.flags = FIB_RULE_INVERT;
    NetlinkMessage fwmarkRule(RTM_NEWRULE, inverted);
    fwmarkRule.u32(FRA_TABLE, 51820).u32(FRA_PRIORITY, 32765).u32(FRA_FWMARK, 51820);
    fwmarkRule.u32(FRA_SUPPRESS_PREFIXLEN, UINT32_MAX);
    NetlinkMessage suppressRule = rule(254, 32764);
    // An explicit 0 must come back as 0, unlike the all-ones value on the fwmark rule.
    suppressRule.u32(FRA_SUPPRESS_PREFIXLEN, 0);

    // One dump of three datagrams: two rules in each of the first two, and the end message alone
    // in the third.
    ScriptedRtnetlink kernel(
        {{{datagram({rule(255, 0), suppressRule}), datagram({fwmarkRule, rule(254, 32766)}),
           datagram({NetlinkMessage::done()})}}});
    const auto rules = kernel.reader().rules(AF_INET);

    // The whole listing takes a single request, however many datagrams answer it.
    EXPECT_EQ(kernel.requests(), std::vector<std::uint16_t>{RTM_GETRULE});
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].table, 255u);
    EXPECT_EQ(rules[1].suppressPrefixLength, 0u);
    EXPECT_FALSE(rules[1].selective);
    EXPECT_EQ(rules[2].table, 51820u);
    EXPECT_EQ(rules[2].priority, 32765u);
    EXPECT_EQ(rules[2].fwmark, 51820u);
    EXPECT_TRUE(rules[2].invert);
    EXPECT_TRUE(rules[2].selective);
    // All ones is how the kernel says "no suppressor".
    EXPECT_EQ(rules[2].suppressPrefixLength, std::nullopt);
    EXPECT_EQ(rules[3].priority, 32766u);
    EXPECT_TRUE(rules[3].looksUpTable);
}

// What a rule picks and what it does with it, as the look at a connected tunnel needs them: a rule
// that picks every packet for a table's lookup is one that can take the traffic before the tunnel's.
TEST(RtnetlinkReader, TellsWhetherARulePicksAnythingAndWhetherItLooksUpATable) {
    NetlinkMessage fromAll = rule(254, 100);
    NetlinkMessage ofOneUser = rule(254, 101);
    // A one-user uid range, like the one-port range below, narrows what the rule picks and so
    // makes it selective.
    const fib_rule_uid_range user{1000, 1000};
    ofOneUser.attribute(FRA_UID_RANGE, &user, sizeof user);
    NetlinkMessage toOnePort = rule(254, 102);
    const fib_rule_port_range port{53, 53};
    toOnePort.attribute(FRA_DPORT_RANGE, &port, sizeof port);
    fib_rule_hdr refusing{};
    refusing.family = AF_INET;
    // A blackhole rule picks every packet but looks up no table: not selective, and looksUpTable
    // is false.
    refusing.action = FR_ACT_BLACKHOLE;
    NetlinkMessage blackhole(RTM_NEWRULE, refusing);
    blackhole.u32(FRA_PRIORITY, 103);

    ScriptedRtnetlink kernel(
        {{{datagram({fromAll, ofOneUser, toOnePort, blackhole}), datagram({NetlinkMessage::done()})}}});
    const auto rules = kernel.reader().rules(AF_INET);
    ASSERT_EQ(rules.size(), 4u);
    const bool selective[] = {false, true, true, false};
    const bool looksUpTable[] = {true, true, true, false};
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Priorities 100 to 103 name the failing rule in the output.
        SCOPED_TRACE(rules[i].priority);
        EXPECT_EQ(rules[i].selective, selective[i]);
        EXPECT_EQ(rules[i].looksUpTable, looksUpTable[i]);
    }
}

TEST(RtnetlinkReader, ReadsRoutesWithTheirMetricsAndAddressesOfTheirFamily) {
    rtmsg header{};
    header.rtm_family = AF_INET6;
    header.rtm_dst_len = 64;
    // The first route has no RTA_TABLE, so its table comes from this header (254). The second
    // route's RTA_TABLE of 51820 is what the reader reports for it.
    header.rtm_table = RT_TABLE_MAIN;
    header.rtm_type = RTN_UNICAST;
    NetlinkMessage route(RTM_NEWROUTE, header);
    route.address(RTA_DST, prefix("fd00:1::/64")).u32(RTA_OIF, 3);
    rtmsg viaGateway = header;
    viaGateway.rtm_dst_len = 0;
    NetlinkMessage defaultRoute(RTM_NEWROUTE, viaGateway);
    defaultRoute.u32(RTA_TABLE, 51820).address(RTA_GATEWAY, prefix("fd00:1::1")).u32(RTA_OIF, 3);
    {
        // An MTU of its own travels nested in the route's metrics.
        rtattr nestedMtu{};
        // The metrics body is itself an attribute, an rtattr header followed by the 4-byte value
        // 1280, carried inside RTA_METRICS.
        nestedMtu.rta_len = RTA_LENGTH(4);
        nestedMtu.rta_type = RTAX_MTU;
        std::string metricsBody(reinterpret_cast<const char*>(&nestedMtu), sizeof nestedMtu);
        const std::uint32_t value = 1280;
        metricsBody.append(reinterpret_cast<const char*>(&value), sizeof value);
        route.attribute(RTA_METRICS, metricsBody.data(), metricsBody.size());
    }
    ScriptedRtnetlink kernel({{{datagram({route, defaultRoute, NetlinkMessage::done()})}}});
    const auto routes = kernel.reader().routes(AF_INET6);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].destination, prefix("fd00:1::/64"));
    EXPECT_EQ(routes[0].outputIndex, 3);
    EXPECT_EQ(routes[0].mtu, 1280u);
    EXPECT_EQ(routes[0].table, 254u);
    // The route has no RTA_GATEWAY, so viaGateway stays false; the default route has one and
    // reports true.
    EXPECT_FALSE(routes[0].viaGateway);
    EXPECT_EQ(routes[1].destination.length, 0);
    EXPECT_EQ(routes[1].destination.family, AF_INET6);
    EXPECT_EQ(routes[1].table, 51820u);
    EXPECT_TRUE(routes[1].viaGateway);

    // Asking for AF_INET drops the fd00::2 entry, so of three addresses two remain, in the order
    // sent.
    ScriptedRtnetlink mixed({{{datagram({address(1, "127.0.0.1/8"), address(2, "fd00::2/64"),
                                         address(2, "192.168.1.20/24"), NetlinkMessage::done()})}}});
    const auto addresses = mixed.reader().addresses(AF_INET);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[1].index, 2);
    EXPECT_EQ(addresses[1].address, prefix("192.168.1.20/24"));
}

// A listing with a hole in it is no listing: a check that reads it would pass what it was there to
// find.
TEST(RtnetlinkReader, ADumpThatFailsOrIsGarbledIsAnError) {
    const std::string whole = datagram({rule(254, 32766)});
    std::string cut = datagram({rule(254, 32766), rule(253, 32767)});
    // Cutting 6 bytes from the end truncates the second rule's message.
    cut.resize(cut.size() - 6);
    // A 2-byte body is shorter than the fib_rule_hdr a rule message needs.
    const std::string shortHeader = NetlinkMessage(RTM_NEWRULE, std::uint16_t{0}).bytes();
    NetlinkMessage shortValue = rule(254, 32766);
    const std::uint16_t twoBytes = 7;
    // FRA_FWMARK is read as a 32-bit value; a 2-byte one is too short.
    shortValue.attribute(FRA_FWMARK, &twoBytes, sizeof twoBytes);

    // Each case is a script and the errno the listing must fail with. Going by the case names, a
    // ScriptedDump reads {datagrams, error of a receive after them, error of the request}.
    const struct {
        const char* name;
        ScriptedDump dump;
        int error;
    } cases[] = {
        {"the request refused", {{}, 0, EPERM}, EPERM},
        {"a receive that fails halfway", {{whole}, ENOBUFS, 0}, ENOBUFS},
        {"the kernel's error message", {{whole, datagram({NetlinkMessage::failure(-EACCES)})}, 0, 0}, EACCES},
        {"an end message carrying an error",
         {{whole, datagram({NetlinkMessage::done(-EMSGSIZE)})}, 0, 0},
         EMSGSIZE},
        {"the stream's end before the dump's", {{whole}, 0, 0}, EPROTO},
        {"a datagram longer than any the kernel makes", {{std::string(70000, '\0')}, 0, 0}, EMSGSIZE},
        {"a message cut off at the datagram's end",
         {{cut, datagram({NetlinkMessage::done()})}, 0, 0},
         EPROTO},
        {"a message shorter than its family header",
         {{whole + shortHeader, datagram({NetlinkMessage::done()})}, 0, 0},
         EPROTO},
        {"a value shorter than its type", {{datagram({shortValue, NetlinkMessage::done()})}, 0, 0}, EPROTO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake kernel for each case, so no case sees another's leftovers.
        ScriptedRtnetlink kernel({c.dump});
        EXPECT_EQ(listingError([&] { kernel.reader().rules(AF_INET); }), c.error);
    }

    const auto noSocket = [] {
        // The reader gets its channel from this factory; the factory's errno, EMFILE, must reach
        // the caller unchanged.
        return RtnetlinkReader([]() -> std::unique_ptr<RtnetlinkReader::Channel> {
            throw std::system_error(EMFILE, std::generic_category(), "no socket");
        });
    };
    EXPECT_EQ(listingError([&] { noSocket().addresses(AF_INET); }), EMFILE);
}

// The kernel marks a dump that its objects changed under: such a listing may miss one, so the dump
// is made again, and one that never settles is an error.
TEST(RtnetlinkReader, ADumpMarkedInterruptedIsMadeAgain) {
    NetlinkMessage changed = address(2, "10.0.0.1/24");
    // NLM_F_MULTI keeps the message part of the dump; NLM_F_DUMP_INTR marks it as interrupted.
    changed.flags(NLM_F_MULTI | NLM_F_DUMP_INTR);
    const ScriptedDump interrupted{{datagram({changed, NetlinkMessage::done()})}};
    const ScriptedDump settled{{datagram({address(2, "10.0.0.1/24")}),
                                datagram({address(3, "10.9.0.2/32"), NetlinkMessage::done()})}};

    // The interrupted dump's address is discarded: the reader opens a second channel and returns
    // only the settled dump's two addresses.
    ScriptedRtnetlink onceChanged({interrupted, settled});
    const auto addresses = onceChanged.reader().addresses(AF_INET);
    EXPECT_EQ(onceChanged.opened(), 2u);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[1].address, prefix("10.9.0.2/32"));

    // Only the interrupted dump is scripted, so the listing never settles and must fail with
    // EINTR.
    ScriptedRtnetlink neverSettles({interrupted});
    EXPECT_EQ(listingError([&] { neverSettles.reader().addresses(AF_INET); }), EINTR);
}

// The kernel's own listings, which any user may read: the loopback link's address, the local
// table's route to it and the rules every kernel starts with.
TEST(RtnetlinkReader, ReadsTheKernelsListings) {
    // This queries the running kernel and relies on the loopback link being configured where the
    // tests run.
    const RtnetlinkReader kernel;
    const auto addresses = kernel.addresses(AF_INET);
    EXPECT_TRUE(std::any_of(addresses.begin(), addresses.end(),
                            [](const AddressEntry& a) { return a.address == prefix("127.0.0.1/8"); }));
    const auto routes = kernel.routes(AF_INET);
    EXPECT_TRUE(std::any_of(routes.begin(), routes.end(), [](const RouteEntry& r) {
        return r.table == RT_TABLE_LOCAL && r.type == RTN_LOCAL && r.destination == prefix("127.0.0.1/32");
    }));
    const auto rules = kernel.rules(AF_INET);
    EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [](const RuleEntry& r) {
        // The main table's catch-all rule has no selector and no suppressor, so
        // suppressPrefixLength is empty.
        return r.table == RT_TABLE_MAIN && !r.selective && !r.suppressPrefixLength;
    }));
}
