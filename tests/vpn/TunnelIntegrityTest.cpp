#include "vpn/TunnelIntegrity.h"

#include "TunnelWorld.h"
#include "VpnFakes.h"
#include "common/ManualScheduler.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Rule = TunnelRouting::Rule;
using Route = TunnelRouting::Route;

using test::kLan;
using test::kTunnel;

TunnelRouting whole(std::uint32_t table = 51820) {
    return test::routingAsUpMakesIt(table);
}

void removeRules(TunnelRouting& routing, const std::function<bool(const Rule&)>& which) {
    std::erase_if(routing.rules, which);
}

bool fwmarkRule(const Rule& r) {
    return r.fwmark.has_value();
}
bool suppressRule(const Rule& r) {
    return r.suppressPrefixLength.has_value();
}

class Integrity : public ::testing::Test {
protected:
    // Watches a tunnel whose routing is `routing` at the start (and later, as the test changes it).
    void watch(TunnelIntegrity::Expected expected = {true, true}) {
        integrity.watch(expected, 3s, [this](const Strings& pieces) { told.push_back(pieces); });
    }
    std::string statistics(const std::string& firewall = "") const {
        return "{\"handshake_timestamp\": 1, \"rx_bytes\": 1, \"tx_bytes\": 1" + firewall + "}\n";
    }

    ManualScheduler scheduler;
    test::RecordingCrashReporter reporter;
    test::FakeVPNHelper helper{reporter};
    std::optional<TunnelRouting> routing = whole();
    TunnelIntegrity integrity{helper, scheduler, [this] { return routing; }};
    std::vector<Strings> told;
};

TEST(TunnelIntegrityExpected, OnlyADefaultRangeIsAFamilyRoutedWhole) {
    const struct {
        const char* ranges;
        bool ipv4, ipv6, ipv6Blocked;
    } cases[] = {
        {"0.0.0.0/0, ::/0", true, true, false},
        // All of IPv4 and none of IPv6: `up` blocks IPv6 beside it.
        {"0.0.0.0/0", true, false, true},
        {" ::/0 ,10.0.0.0/8", false, true, false},
        // Routed through the main table, as `up` does: no table of its own, no rules to lose.
        {"0.0.0.0/1, 128.0.0.0/1", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        const auto expected = TunnelIntegrity::Expected::routing(c.ranges);
        EXPECT_EQ(expected.ipv4, c.ipv4) << c.ranges;
        EXPECT_EQ(expected.ipv6, c.ipv6) << c.ranges;
        EXPECT_EQ(expected.ipv6Blocked, c.ipv6Blocked) << c.ranges;
    }
}

TEST_F(Integrity, TellsEachPieceOfTheRoutingThatIsGone) {
    const struct {
        const char* name;
        std::function<void(TunnelRouting&)> change;
        TunnelIntegrity::Expected expected;
        Strings missing;
    } cases[] = {
        {"as up made it", [](TunnelRouting&) {}, {true, true}, {}},
        {"a network manager's clean-up of the rules",
         [](TunnelRouting& r) {
             removeRules(r, [](const Rule& rule) { return fwmarkRule(rule) || suppressRule(rule); });
         },
         {true, true},
         {"ip -4 rule not fwmark 51820 table 51820", "ip -4 rule table main suppress_prefixlength 0",
          "ip -6 rule not fwmark 51820 table 51820", "ip -6 rule table main suppress_prefixlength 0"}},
        {"one IPv6 rule",
         [](TunnelRouting& r) {
             removeRules(r, [](const Rule& rule) { return rule.family == AF_INET6 && suppressRule(rule); });
         },
         {true, true},
         {"ip -6 rule table main suppress_prefixlength 0"}},
        // The table is known from the first look, so its rule is still checked and named.
        {"the tunnel's table emptied",
         [](TunnelRouting& r) {
             std::erase_if(r.routes, [](const Route& route) {
                 return route.family == AF_INET && route.table == 51820;
             });
         },
         {true, true},
         {"ip -4 route default dev hv0 table 51820"}},
        {"the rule without its \"not\" sends the tunnel's own packets into it",
         [](TunnelRouting& r) {
             for (auto& rule : r.rules)
                 if (rule.family == AF_INET && fwmarkRule(rule))
                     rule.invert = false;
         },
         {true, true},
         {"ip -4 rule not fwmark 51820 table 51820"}},
        {"the link gone",
         [](TunnelRouting& r) {
             r.tunnelIndex = 0;
             std::erase_if(r.routes, [](const Route& route) { return route.outputIndex == kTunnel; });
         },
         {true, true},
         {"ip -4 route default dev hv0 table 51820", "ip -6 route default dev hv0 table 51820"}},
        {"a default route through another link in the tunnel's table",
         [](TunnelRouting& r) {
             for (auto& route : r.routes)
                 if (route.table == 51820 && route.family == AF_INET)
                     route.outputIndex = kLan;
         },
         {true, true},
         {"ip -4 route default dev hv0 table 51820"}},
        // Every rule is there, and the traffic leaves in the clear all the same.
        {"the tunnel's rule moved behind the main table's",
         [](TunnelRouting& r) {
             for (auto& rule : r.rules)
                 if (rule.family == AF_INET && fwmarkRule(rule))
                     rule.priority = 40000;
         },
         {true, true},
         {"ip -4 rule not fwmark 51820 table 51820 ahead of lookup main"}},
        {"every packet sent to the main table ahead of the tunnel's rule",
         [](TunnelRouting& r) {
             r.rules.push_back(
                 {AF_INET6, TunnelRouting::mainTable, std::nullopt, false, std::nullopt, 100, true});
         },
         {true, true},
         {"ip -6 rule not fwmark 51820 table 51820 ahead of lookup main"}},
        {"ahead of it, a table with a default route through another link",
         [](TunnelRouting& r) {
             r.routes.push_back({AF_INET, 100, 0, kLan});
             r.rules.push_back({AF_INET, 100, std::nullopt, false, std::nullopt, 100, true});
         },
         {true, true},
         {"ip -4 rule not fwmark 51820 table 51820 ahead of lookup 100"}},
        // Ahead of it, but not taking the tunnel's traffic: another VPN's marked packets, a table
        // with no way out, the main table's more specific routes, a rule that only refuses.
        {"rules ahead that leave the tunnel's traffic to it",
         [](TunnelRouting& r) {
             r.rules.push_back(
                 {AF_INET, TunnelRouting::mainTable, 0x80000u, false, std::nullopt, 5210, false});
             r.rules.push_back({AF_INET, 52, std::nullopt, false, std::nullopt, 5270, true});
             r.routes.push_back({AF_INET, 52, 0, kTunnel});
             r.rules.push_back({AF_INET, 100, std::nullopt, false, std::nullopt, 100, true});
             r.rules.push_back({AF_INET, TunnelRouting::mainTable, std::nullopt, false, 0u, 200, true});
             r.rules.push_back({AF_INET, 0, std::nullopt, false, std::nullopt, 300, false});
         },
         {true, true},
         {}},
        {"a family the tunnel does not route whole is not looked at",
         [](TunnelRouting& r) { removeRules(r, [](const Rule& rule) { return rule.family == AF_INET6; }); },
         {true, false},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routing = whole();
        watch(c.expected);
        TunnelRouting now = whole();
        c.change(now);
        EXPECT_EQ(integrity.missingRouting(now), c.missing);
    }
}

// A full IPv4 tunnel that carries no IPv6 keeps IPv6 from leaving beside it by an unreachable IPv6
// default in its table behind the IPv6 rules: each of those is a piece of the tunnel, told when gone.
TEST_F(Integrity, TheIpv6BlockOfATunnelWithoutIpv6IsWatchedLikeItsRoutes) {
    auto blocked = [] {
        TunnelRouting r = whole();
        for (auto& route : r.routes)
            if (route.family == AF_INET6 && route.table == 51820) {
                route.outputIndex = 0;
                route.unreachable = true;
            }
        return r;
    };
    const struct {
        const char* name;
        std::function<void(TunnelRouting&)> change;
        Strings missing;
    } cases[] = {
        {"as up made it", [](TunnelRouting&) {}, {}},
        {"the unreachable default gone",
         [](TunnelRouting& r) {
             std::erase_if(r.routes, [](const Route& route) {
                 return route.family == AF_INET6 && route.table == 51820;
             });
         },
         {"ip -6 route unreachable default table 51820"}},
        {"the IPv6 rules cleaned up",
         [](TunnelRouting& r) {
             removeRules(r, [](const Rule& rule) {
                 return rule.family == AF_INET6 && (fwmarkRule(rule) || suppressRule(rule));
             });
         },
         {"ip -6 rule not fwmark 51820 table 51820", "ip -6 rule table main suppress_prefixlength 0"}},
        {"every IPv6 packet sent to the main table ahead of it",
         [](TunnelRouting& r) {
             r.rules.push_back(
                 {AF_INET6, TunnelRouting::mainTable, std::nullopt, false, std::nullopt, 100, true});
         },
         {"ip -6 rule not fwmark 51820 table 51820 ahead of lookup main"}},
        {"a block in another table is not the tunnel's",
         [](TunnelRouting& r) {
             for (auto& route : r.routes)
                 if (route.family == AF_INET6 && route.unreachable)
                     route.table = 51821;
         },
         {"ip -6 route unreachable default table 51820"}},
        // IPv6 sent into the tunnel leaves beside it no more than refused IPv6 does.
        {"IPv6 routed into the tunnel instead",
         [](TunnelRouting& r) {
             for (auto& route : r.routes)
                 if (route.family == AF_INET6 && route.unreachable) {
                     route.unreachable = false;
                     route.outputIndex = kTunnel;
                 }
         },
         {}},
        {"a kernel without IPv6 lists none of it",
         [](TunnelRouting& r) {
             removeRules(r, [](const Rule& rule) { return rule.family == AF_INET6; });
             std::erase_if(r.routes, [](const Route& route) { return route.family == AF_INET6; });
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        routing = blocked();
        watch(TunnelIntegrity::Expected::routing("0.0.0.0/0"));
        TunnelRouting now = blocked();
        c.change(now);
        EXPECT_EQ(integrity.missingRouting(now), c.missing);
    }
}

// An administrator's own full tunnel took 51820 first, so ours uses 51821: the rules of the other
// table must not pass for ours, and the suppress rule, the same for both, stays one of them.
TEST_F(Integrity, AnotherTunnelsRulesDoNotStandInForOurs) {
    routing = whole(51821);
    const TunnelRouting theirs = whole(51820);
    routing->rules.insert(routing->rules.end(), theirs.rules.begin(), theirs.rules.end());
    watch({true, false});
    TunnelRouting now = *routing;
    removeRules(now, [](const Rule& rule) { return rule.fwmark == 51821u; });
    EXPECT_EQ(integrity.missingRouting(now), (Strings{"ip -4 rule not fwmark 51821 table 51821"}));
}

// Within one period of the loss it is told, once; the watch ends there. Nothing HalvernHelper says
// is needed to know it.
TEST_F(Integrity, RulesRemovedBetweenTwoLooksAreToldWithinOnePeriod) {
    watch();
    ASSERT_TRUE(integrity.watching());
    scheduler.advance(3s);
    ASSERT_EQ(helper.pendingTasks(), Strings{"statistics"});
    helper.answer(statistics());
    EXPECT_TRUE(told.empty());

    removeRules(*routing, fwmarkRule);
    scheduler.advance(3s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (Strings{"ip -4 rule not fwmark 51820 table 51820",
                                "ip -6 rule not fwmark 51820 table 51820"}));
    EXPECT_TRUE(helper.calls.empty());
    EXPECT_FALSE(integrity.watching());
    scheduler.advance(30s);
    EXPECT_EQ(told.size(), 1u);
}

// The firewall table is root's to read: what HalvernHelper's statistics name as missing is told; an
// answer that names nothing (an older helper's, a failed run, output that is not JSON) is no loss.
TEST_F(Integrity, TheFirewallIsJudgedByWhatTheStatisticsName) {
    const struct {
        const char* name;
        std::string output;
        std::optional<HVError> error;
        Strings missing;
    } cases[] = {
        {"an older helper's answer", statistics(), std::nullopt, {}},
        {"all there", statistics(", \"firewall_missing\": []"), std::nullopt, {}},
        {"a failed run", "", HVError::create(1, "HalvernHelper statistics failed", "", ""), {}},
        {"not JSON", "Failed to execute wireguard tools to fetch statistics", std::nullopt, {}},
        {"not a list", statistics(R"(, "firewall_missing": "table ip wg-quick-hv0")"), std::nullopt, {}},
        {"a table gone",
         statistics(R"(, "firewall_missing": ["table ip wg-quick-hv0", "chain ip6 wg-quick-hv0 premangle"])"),
         std::nullopt,
         {"table ip wg-quick-hv0", "chain ip6 wg-quick-hv0 premangle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        watch();
        scheduler.advance(3s);
        ASSERT_EQ(helper.pendingTasks(), Strings{"statistics"});
        helper.answer(c.output, c.error);
        if (c.missing.empty()) {
            EXPECT_TRUE(told.empty());
            EXPECT_TRUE(integrity.watching());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], c.missing);
            EXPECT_FALSE(integrity.watching());
        }
        integrity.stop();
    }
}

TEST_F(Integrity, NothingIsAskedWithoutALinkOrForAStoppedWatch) {
    // A helper that makes no link (a test's fake) leaves nothing to watch.
    routing->tunnelIndex = 0;
    watch();
    EXPECT_FALSE(integrity.watching());
    scheduler.advance(30s);
    EXPECT_TRUE(helper.calls.empty());

    // A slow HalvernHelper: one run at a time, and the answer of a stopped watch tells nothing.
    routing = whole();
    watch();
    scheduler.advance(9s);
    ASSERT_EQ(helper.pendingTasks(), Strings{"statistics"});
    integrity.stop();
    helper.answer(statistics(R"(, "firewall_missing": ["table ip wg-quick-hv0"])"));
    EXPECT_TRUE(told.empty());

    // Routing that cannot be read this time says nothing; the firewall is still looked at.
    routing.reset();
    integrity.watch({true, true}, 3s, [this](const Strings& pieces) { told.push_back(pieces); });
    EXPECT_TRUE(integrity.watching());
    scheduler.advance(3s);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(helper.pendingTasks(), Strings{"statistics"});
}

} // namespace
} // namespace hv
