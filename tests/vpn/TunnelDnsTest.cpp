/*
 * Tests TunnelDns. apply asks the helper for a "dnssetup" task. When that task's answer arrives,
 * the resolver file, and under systemd-resolved resolved's own server list, decide whether the
 * server is watched. changed() compares later contents with what was seen then, and forget() drops
 * the watch. changeToDefault turns the saved filter choice "off" and asks for the unfiltered
 * server only while the tunnel is active.
 */
#include "vpn/TunnelDns.h"

#include "VpnFakes.h"
#include "common/SettingsStore.h"
#include "vpn/HVTunnelConfiguration.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace hv {
namespace {

class TunnelDnsTest : public ::testing::Test {
protected:
    // ofstream truncates, so each call replaces the whole file at the path TunnelDns was given.
    void writeResolver(const std::string& text) { std::ofstream(dir.path / "resolv.conf") << text; }
    // Answers the pending dnssetup as HalvernHelper would, having written `text` first.
    void answerDnssetup(const std::string& text) {
        // Written before the answer, so whatever TunnelDns reads when the answer arrives already
        // holds `text`.
        writeResolver(text);
        helper.answer("");
    }

    TempDir dir;
    SettingsStore settings{dir.path / "settings.json"};
    test::RecordingCrashReporter reporter;
    test::FakeVPNHelper helper{reporter};
    // Both files TunnelDns reads are inside the temporary directory, so each test decides their
    // contents.
    TunnelDns dns{helper, settings, reporter, dir.path / "resolv.conf", dir.path / "resolved.conf"};
};

TEST_F(TunnelDnsTest, WatchesTheResolverFileDnssetupWrote) {
    const struct {
        const char* name;
        std::string written; // the resolver file right after dnssetup
        std::string later;   // what it holds afterwards
        bool watching;
        bool changed;
    } cases[] = {
        {"untouched", "nameserver 10.53.1.1\n", "nameserver 10.53.1.1\n", true, false},
        {"comments and options do not count", "nameserver 10.53.1.1\n",
         "# written by a hook\noptions edns0\nnameserver 10.53.1.1\n", true, false},
        {"a DHCP renewal's resolver", "nameserver 10.53.1.1\n", "nameserver 10.254.0.1\n", true, true},
        {"a second server beside it", "nameserver 10.53.1.1\n",
         "nameserver 10.53.1.1\nnameserver 10.254.0.1\n", true, true},
        {"emptied", "nameserver 10.53.1.1\n", "", true, true},
        {"systemd-resolved's stub replaced", "nameserver 127.0.0.53\n", "nameserver 10.254.0.1\n", true,
         true},
        {"a local resolver keeps the server elsewhere", "nameserver 127.0.0.1\n", "nameserver 10.254.0.1\n",
         false, false},
    };
    // Every case shares one fixture, so forget() at the end must clear the watch before the next
    // case's apply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dns.apply("10.53.1.1", {});
        ASSERT_EQ(helper.pendingTasks(), (std::vector<std::string>{"dnssetup"}));
        answerDnssetup(c.written);
        EXPECT_EQ(dns.watching(), c.watching);
        writeResolver(c.later);
        // Only nameserver lines count. Added comments or options leave it unchanged; a replaced
        // server, a second server or an emptied file is a change.
        EXPECT_EQ(dns.changed(), c.changed);
        dns.forget();
        EXPECT_FALSE(dns.changed());
    }
}

// Under systemd-resolved the resolver file names its stub and the server is the tunnel link's: what is
// watched is resolved's own list of servers, and the stub staying in the resolver file.
TEST_F(TunnelDnsTest, UnderSystemdResolvedTheLinksServerIsWatched) {
    const std::string stub = "nameserver 127.0.0.53\noptions edns0 trust-ad\n";
    const struct {
        const char* name;
        std::vector<std::string> resolved; // resolved's list after dnssetup, then at each look
        std::string resolverLater;
        std::vector<bool> changed; // at each look after the first
    } cases[] = {
        {"untouched", {"10.53.1.1", "10.53.1.1"}, stub, {false}},
        {"another link's server comes and goes",
         {"10.53.1.1", "192.168.1.1 10.53.1.1", "10.53.1.1 10.254.0.1"},
         stub,
         {false, false}},
        {"the link's DNS reset", {"10.53.1.1", "192.168.1.1"}, stub, {true}},
        {"a DHCP client's resolver over the stub",
         {"10.53.1.1", "10.53.1.1"},
         "nameserver 10.254.0.1\n",
         {true}},
        {"listed a moment after dnssetup, then reset", {"", "", "10.53.1.1", ""}, stub, {false, false, true}},
        {"never listed: nothing to go by", {"", "", ""}, stub, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One "nameserver" line per space-separated word, so "" leaves an empty file.
        auto writeResolved = [&](const std::string& servers) {
            std::ofstream out(dir.path / "resolved.conf");
            std::istringstream words(servers);
            for (std::string server; words >> server;)
                out << "nameserver " << server << "\n";
        };
        writeResolved(c.resolved[0]);
        dns.apply("10.53.1.1", {});
        answerDnssetup(stub);
        EXPECT_TRUE(dns.watching());
        writeResolver(c.resolverLater);
        // resolved[0] is the list at dnssetup, and look k is checked against changed[k-1]. In
        // "listed a moment after dnssetup, then reset", looks 1 and 2 are unchanged, and only look
        // 3, where the server is gone after being listed, is a change.
        for (std::size_t look = 1; look < c.resolved.size(); ++look) {
            writeResolved(c.resolved[look]);
            EXPECT_EQ(dns.changed(), c.changed[look - 1]) << "look " << look;
        }
        dns.forget();
        EXPECT_FALSE(dns.changed());
    }
}

TEST_F(TunnelDnsTest, AFailedDnssetupIsAnsweredAndNotWatched) {
    std::optional<HVError> seen;
    // Records the error that apply's completion receives.
    dns.apply("10.53.1.1", [&](const std::optional<HVError>& error, const std::string&) { seen = error; });
    writeResolver("nameserver 10.53.1.1\n");
    // The resolver file already names the server, yet a failed answer leaves nothing watched.
    helper.answer(
        "HalvernHelper dnssetup failed with status 1",
        HVError::create(HelperAnswer::failedStepCode, "HalvernHelper dnssetup failed with status 1", "", ""));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->code, HelperAnswer::failedStepCode);
    EXPECT_FALSE(dns.watching());
}

TEST_F(TunnelDnsTest, ChangeToDefault) {
    HVTunnelConfiguration config;
    config.dnsServers = {{"default", "10.64.0.1"}, {"ad_blocking", "10.64.0.2"}};
    const std::vector<HVTunnelConfiguration> candidates{config};

    const struct {
        const char* name;
        std::optional<std::string> choice;
        TunnelStatus status;
        int index;
        // How many DNS resets the helper ran for the case.
        int resets;
        std::vector<std::string> tasks;
        std::optional<std::string> choiceAfter;
    } cases[] = {
        {"missing", std::nullopt, TunnelStatus::active, 0, 0, {}, std::nullopt},
        {"already off", "off", TunnelStatus::active, 0, 0, {}, "off"},
        {"ads while active", "ads", TunnelStatus::active, 0, 1, {"dnssetup"}, "off"},
        {"ads without a tunnel", "ads", TunnelStatus::inactive, 0, 0, {}, "off"},
        {"ads while connecting", "both", TunnelStatus::activating, 0, 0, {}, "off"},
        {"index past the list", "ads", TunnelStatus::active, 1, 1, {}, "off"},
    };
    // The helper's counters are cleared each round, because the fixture is shared across cases.
    for (const auto& c : cases) {
        helper.resetDNSRuns = 0;
        helper.calls.clear();
        if (c.choice) {
            settings.set("HVVPNPlusSettings", *c.choice);
        } else {
            settings.remove("HVVPNPlusSettings");
        }
        // The cases show the choice turned "off" whenever one was saved. A reset and a new
        // dnssetup come only for an active tunnel, and an index past the list still resets but
        // asks for no server.
        dns.changeToDefault(candidates, c.index, c.status);
        EXPECT_EQ(helper.resetDNSRuns, c.resets) << c.name;
        EXPECT_EQ(helper.pendingTasks(), c.tasks) << c.name;
        EXPECT_EQ(settings.text("HVVPNPlusSettings"), c.choiceAfter) << c.name;
    }

    // The unfiltered server is asked for and watched from then on; a failed set-up is reported as 1025.
    settings.set("HVVPNPlusSettings", "malware");
    helper.calls.clear();
    dns.changeToDefault(candidates, 0, TunnelStatus::active);
    ASSERT_EQ(helper.calls.size(), 1u);
    // The "default" entry's server is asked for, not the ad-blocking one.
    EXPECT_EQ(helper.calls.front().words, (std::vector<std::string>{"dnssetup", "10.64.0.1"}));
    answerDnssetup("nameserver 10.64.0.1\n");
    EXPECT_EQ(dns.server(), "10.64.0.1");

    // Run again, this time answered with a failure: the reporter gets code 1025, with the helper's
    // message after "Unable to setup DNS server values: logs ".
    settings.set("HVVPNPlusSettings", "malware");
    dns.changeToDefault(candidates, 0, TunnelStatus::active);
    helper.answer("HalvernHelper binary is not found",
                  HVError::create(-10013, "HalvernHelper binary is not found", "", ""));
    ASSERT_EQ(reporter.errors.size(), 1u);
    EXPECT_EQ(reporter.errors[0].code, 1025);
    EXPECT_EQ(reporter.errors[0].description,
              "Unable to setup DNS server values: logs HalvernHelper binary is not found");
}

} // namespace
} // namespace hv
