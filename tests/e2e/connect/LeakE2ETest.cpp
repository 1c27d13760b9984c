// What a connected client must not leak, end to end with the real HalvernHelper, wg-quick and
// wireguard-go in the client's namespaces: secrets into log files or the log archive, IPv6 traffic
// beside the tunnel.
#include "ClientNamespaceTest.h"
#include "TestFiles.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

using hv::testing::modeOf;

// The application's watchdog period, and what a loaded machine may add to it.
constexpr auto kWatchdogPeriod = 3s;
constexpr auto kLoadBound = 15s;

bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class LeakE2E : public ClientNamespaceTest {
protected:
    // The client's link: the one its IPv4 default route leaves by.
    std::string physicalLink() const {
        std::smatch match;
        const std::string defaultRoute = inside({"ip", "-4", "route", "show", "default"});
        return std::regex_search(defaultRoute, match, std::regex(R"(dev (\S+))")) ? std::string(match[1])
                                                                                  : std::string();
    }
    // Counts the IPv6 packets sent through `link` beyond it: the kernel's own link-local and multicast
    // ones (router solicitations, neighbour discovery, listener reports) go out whatever routes say.
    // `ipv6PacketsOut` reads the count.
    void countIpv6PacketsOut(const std::string& link) const {
        for (const auto& command : std::vector<std::vector<std::string>>{
                 {"nft", "add", "table", "inet", "hv-leak"},
                 {"nft", "add", "chain", "inet", "hv-leak", "out",
                  "{ type filter hook output priority 0 ; }"},
                 {"nft", "add", "rule", "inet", "hv-leak", "out", "meta", "nfproto", "ipv6", "oifname", link,
                  "ip6", "daddr", "!=", "{ fe80::/10, ff00::/8 }", "counter"}}) {
            const auto run = keeper.run(command);
            ASSERT_EQ(run.exitStatus, 0) << run.output;
        }
    }
    long ipv6PacketsOut() const {
        const std::string chain = inside({"nft", "list", "chain", "inet", "hv-leak", "out"});
        std::smatch counted;
        return std::regex_search(chain, counted, std::regex(R"(packets (\d+))")) ? std::stol(counted[1])
                                                                                 : -1L;
    }
    // IPv6 on the link as a router's advertisement gives it: an address and a default route.
    void giveIpv6To(const std::string& link) const {
        for (const auto& command : std::vector<std::vector<std::string>>{
                 {"sysctl", "-qw", "net.ipv6.conf." + link + ".disable_ipv6=0"},
                 {"sysctl", "-qw", "net.ipv6.conf." + link + ".accept_ra=0"},
                 {"ip", "-6", "address", "add", "2001:db8:6::2/64", "dev", link, "nodad"},
                 {"ip", "-6", "route", "add", "default", "via", "2001:db8:6::1", "dev", link}}) {
            const auto run = keeper.run(command);
            ASSERT_EQ(run.exitStatus, 0) << run.output;
        }
    }
    void ipv6NeverLeavesBesideATunnelWithoutIpv6(bool ipv6AfterTheConnect);
    std::string inside(const std::vector<std::string>& argv) const { return keeper.run(argv).output; }
    // The tunnel's rules: everything but the kernel's own (priorities 0, 32766, 32767).
    std::vector<std::string> tunnelRules(const std::string& family) const {
        std::vector<std::string> priorities;
        const std::string rules = inside({"ip", family, "rule", "show"});
        static const std::regex rule(R"((\d+):\s+(.*))");
        for (std::sregex_iterator it(rules.begin(), rules.end(), rule), end; it != end; ++it) {
            const std::string priority = (*it)[1];
            if (priority != "0" && priority != "32766" && priority != "32767")
                priorities.push_back(priority);
        }
        return priorities;
    }
    // What a network manager's clean-up does: every rule it did not make goes.
    void removeTunnelRules() const {
        for (const std::string family : {"-4", "-6"})
            for (const auto& priority : tunnelRules(family))
                keeper.run({"ip", family, "rule", "del", "priority", priority});
    }
};

// Signing in without a stored key makes the key check generate one through HalvernHelper, and the
// connect hands it over again; the bridge used to log the key pair whole. Neither the key nor the
// sign-in token may reach any file under the user's home (logs of every program, the archive made
// for support), and every log file is its user's only.
TEST_F(LeakE2E, NoSecretReachesALogFileOrTheLogArchive) {
    startDriverSignedIn();
    if (IsSkipped() || HasFatalFailure())
        return;
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("disconnected", "", 60s));
    driver->send("secrets");
    const auto secrets = driver->waitForEvent("secrets", "", 30s);
    ASSERT_TRUE(secrets);
    const std::string key = (*secrets)["privateKey"];
    const std::string token = (*secrets)["token"];
    ASSERT_EQ(key.size(), 44u);
    ASSERT_FALSE(token.empty());
    driver->send("exportlogs " + (home / "Logs.zip").string());
    const auto exported = driver->waitForEvent("exported", "", 60s);
    ASSERT_TRUE(exported && (*exported)["ok"] == true);

    std::size_t logs = 0;
    bool helperLogged = false;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file())
            continue;
        const std::string text = readFile(entry.path());
        EXPECT_EQ(text.find(key), std::string::npos) << "the private key in " << entry.path();
        EXPECT_EQ(text.find(token), std::string::npos) << "the sign-in token in " << entry.path();
        if (entry.path().extension() == ".log") {
            ++logs;
            helperLogged = helperLogged || text.find("[VPNHelper] Got result of") != std::string::npos;
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
            EXPECT_EQ(modeOf(entry.path().parent_path()), 0700u) << entry.path().parent_path();
        }
    }
    EXPECT_GE(logs, 2u) << "the application's and HalvernHelper's logs";
    EXPECT_TRUE(helperLogged) << "the key pair's answer was not logged by its size";
    const auto unzipped = sys({"unzip", "-p", (home / "Logs.zip").string()});
    EXPECT_NE(unzipped.output.find("[VPNHelper]"), std::string::npos) << "the archive holds the logs";
    EXPECT_EQ(unzipped.output.find(key), std::string::npos);
    EXPECT_EQ(unzipped.output.find(token), std::string::npos);
}

// With an IPv6 address and default route on the client's link, IPv6 used to leave beside the tunnel
// while "Connected". Now the tunnel routes all of IPv6, so nothing IPv6 leaves through the link; the
// link's own IPv6 settings are never touched (a runtime switch-off could outlive a crash), so they are
// as before while connected and after the disconnect.
TEST_F(LeakE2E, IPv6StaysInsideTheTunnelAndComesBackAfterIt) {
    std::smatch match;
    const std::string defaultRoute = inside({"ip", "-4", "route", "show", "default"});
    ASSERT_TRUE(std::regex_search(defaultRoute, match, std::regex(R"(dev (\S+))"))) << defaultRoute;
    const std::string link = match[1];
    // The network services the client sees are the namespace's interfaces (`ip netns exec` gave the
    // keeper the namespace's own sysfs).
    ASSERT_EQ(keeper.run({"test", "-d", "/sys/class/net/" + link}).exitStatus, 0);
    const std::string conf = "/proc/sys/net/ipv6/conf/" + link + "/";
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"sysctl", "-qw", "net.ipv6.conf." + link + ".disable_ipv6=0"},
             {"sysctl", "-qw", "net.ipv6.conf." + link + ".accept_ra=0"},
             {"ip", "-6", "address", "add", "2001:db8:6::2/64", "dev", link, "nodad"},
             {"ip", "-6", "route", "add", "default", "via", "2001:db8:6::1", "dev", link},
             {"nft", "add", "table", "inet", "hv-leak"},
             {"nft", "add", "chain", "inet", "hv-leak", "out", "{ type filter hook output priority 0 ; }"},
             {"nft", "add", "rule", "inet", "hv-leak", "out", "meta", "nfproto", "ipv6", "oifname", link,
              "counter"}}) {
        const auto run = keeper.run(command);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
    }
    const std::string somewhere = "2001:db8:ffff::1";
    auto routeOut = [&] { return inside({"ip", "-6", "route", "get", somewhere}); };
    auto linkState = [&] {
        std::string state;
        const std::string addresses =
            inside({"ip", "-6", "-o", "address", "show", "dev", link, "scope", "global"});
        static const std::regex address(R"(inet6 \S+)");
        for (std::sregex_iterator it(addresses.begin(), addresses.end(), address), end; it != end; ++it)
            state += it->str() + "\n";
        return state + inside({"ip", "-6", "route", "show", "default"}) +
               inside({"cat", conf + "disable_ipv6"});
    };
    auto ipv6Packets = [&] {
        const std::string chain = inside({"nft", "list", "chain", "inet", "hv-leak", "out"});
        std::smatch counted;
        return std::regex_search(chain, counted, std::regex(R"(packets (\d+))")) ? std::stol(counted[1])
                                                                                 : -1L;
    };
    const std::string before = linkState();
    ASSERT_NE(routeOut().find("dev " + link), std::string::npos) << routeOut();

    driverEnvironment.push_back("HALVERN_E2E_NAMESPACE_SERVICES=1");
    startDriverSignedIn();
    if (HasFatalFailure())
        return;
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    EXPECT_EQ(linkState(), before) << "the link's IPv6 was changed while connected";
    EXPECT_EQ(routeOut().find("dev " + link), std::string::npos) << routeOut();
    const long sentBefore = ipv6Packets();
    keeper.run({"ping", "-6", "-c", "3", "-i", "0.2", "-W", "1", somewhere});
    EXPECT_EQ(ipv6Packets(), sentBefore) << "IPv6 packets left through " << link;

    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("disconnected", "", 60s));
    EXPECT_TRUE(eventually([&] { return linkState() == before; })) << linkState() << "\nwas\n" << before;
    EXPECT_NE(routeOut().find("dev " + link), std::string::npos) << routeOut();
}

// New interfaces get no IPv6 here, so the tunnel carries none. IPv6 on the client's link, there at
// the connect or brought up after it, used to leave through the link in the clear while "Connected";
// the tunnel now blocks it for as long as it lasts, and IPv6 leaves by the link again once it is down.
void LeakE2E::ipv6NeverLeavesBesideATunnelWithoutIpv6(bool ipv6AfterTheConnect) {
    const std::string link = physicalLink();
    ASSERT_FALSE(link.empty());
    ASSERT_EQ(keeper.run({"sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"}).exitStatus, 0);
    if (ipv6AfterTheConnect) {
        ASSERT_EQ(keeper.run({"sysctl", "-qw", "net.ipv6.conf." + link + ".disable_ipv6=1"}).exitStatus, 0);
    } else {
        giveIpv6To(link);
    }
    countIpv6PacketsOut(link);
    if (HasFatalFailure())
        return;
    const std::string somewhere = "2001:db8:ffff::1";
    auto routeOut = [&] { return keeper.run({"ip", "-6", "route", "get", somewhere}).output; };

    driverEnvironment.push_back("HALVERN_E2E_NAMESPACE_SERVICES=1");
    startDriverSignedIn();
    if (IsSkipped() || HasFatalFailure())
        return;
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    if (ipv6AfterTheConnect) {
        giveIpv6To(link);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(routeOut().find("dev " + link), std::string::npos) << routeOut();
    const long sentBefore = ipv6PacketsOut();
    ASSERT_GE(sentBefore, 0) << "the packets through " << link << " are not counted";
    for (const char* program : {"ping", "curl"}) {
        const std::vector<std::string> argv =
            std::string(program) == "ping"
                ? std::vector<std::string>{"ping", "-6", "-c", "3", "-i", "0.2", "-W", "1", somewhere}
                : std::vector<std::string>{"curl", "-6", "-s", "-m", "2", "http://[" + somewhere + "]/"};
        keeper.run(argv);
    }
    EXPECT_EQ(ipv6PacketsOut(), sentBefore) << "IPv6 packets left through " << link;

    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("disconnected", "", 60s));
    EXPECT_TRUE(eventually([&] { return routeOut().find("dev " + link) != std::string::npos; }))
        << routeOut();
}

TEST_F(LeakE2E, Ipv6ThereAtTheConnectNeverLeavesBesideATunnelWithoutIpv6) {
    ipv6NeverLeavesBesideATunnelWithoutIpv6(false);
}

TEST_F(LeakE2E, Ipv6BroughtUpAfterTheConnectNeverLeavesBesideATunnelWithoutIpv6) {
    ipv6NeverLeavesBesideATunnelWithoutIpv6(true);
}

// A DHCP client that renews its lease while connected (after a resume, say) writes the network's
// resolver over the tunnel's: lookups then left in the clear through the link, unfiltered, while the
// application still said "Connected". Within a watchdog period the tunnel's resolver is back, the
// tunnel stays up, and no lookup leaves through the link afterwards.
TEST_F(LeakE2E, AResolverRewrittenWhileConnectedIsPutBackAndNoLookupLeaves) {
    std::smatch match;
    const std::string defaultRoute = inside({"ip", "-4", "route", "show", "default"});
    ASSERT_TRUE(std::regex_search(defaultRoute, match, std::regex(R"(dev (\S+))"))) << defaultRoute;
    const std::string link = match[1];
    const std::string gateway = std::regex_search(defaultRoute, match, std::regex(R"(via (\S+))"))
                                    ? std::string(match[1])
                                    : std::string();
    ASSERT_FALSE(gateway.empty()) << defaultRoute;
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"nft", "add", "table", "inet", "hv-dns-leak"},
             {"nft", "add", "chain", "inet", "hv-dns-leak", "out",
              "{ type filter hook output priority 0 ; }"},
             {"nft", "add", "rule", "inet", "hv-dns-leak", "out", "oifname", link, "meta", "l4proto",
              "{ tcp, udp }", "th", "dport", "53", "counter"}}) {
        const auto run = keeper.run(command);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
    }
    auto dnsPacketsOnTheLink = [&] {
        const std::string chain = inside({"nft", "list", "chain", "inet", "hv-dns-leak", "out"});
        std::smatch counted;
        return std::regex_search(chain, counted, std::regex(R"(packets (\d+))")) ? std::stol(counted[1])
                                                                                 : -1L;
    };
    // What programs do: the C library's lookup, and a query to each server of the resolver file.
    auto lookUp = [&] {
        keeper.run({"env", "RES_OPTIONS=timeout:1 attempts:1", "getent", "hosts", "leak-check.example.org"});
        keeper.run({"bash", "-c",
                    "for ns in $(sed -n 's/^nameserver[[:space:]]*//p' /etc/resolv.conf); do "
                    "printf '\\x12\\x34\\x01\\x00\\x00\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x07example\\x03org"
                    "\\x00\\x00\\x01\\x00\\x01' > /dev/udp/$ns/53; done"});
    };

    startDriverSignedIn();
    if (HasFatalFailure())
        return;
    driver->send("filter ads");
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    const std::string tunnelResolver = resolver();
    ASSERT_NE(tunnelResolver, originalResolver);
    // Through the tunnel nothing DNS shows on the link.
    const long connected = dnsPacketsOnTheLink();
    lookUp();
    ASSERT_EQ(dnsPacketsOnTheLink(), connected) << "lookups left through " << link << " before the rewrite";

    // The network's DHCP client writes its own resolver in place.
    const auto rewrite =
        keeper.run({"sh", "-c", "printf 'nameserver " + gateway + "\\n' > /etc/resolv.conf"});
    ASSERT_EQ(rewrite.exitStatus, 0) << rewrite.output;
    ASSERT_EQ(resolver(), "nameserver " + gateway + "\n");
    EXPECT_TRUE(eventually([&] { return resolver() == tunnelResolver; }, 10s))
        << "the resolver is still the network's: " << resolver();
    const long putBack = dnsPacketsOnTheLink();
    for (int i = 0; i < 3; ++i)
        lookUp();
    EXPECT_EQ(dnsPacketsOnTheLink(), putBack) << "lookups left in the clear through " << link;
    const auto change = driver->waitFor(
        [](const nlohmann::json& e) { return e["event"] == "status" || e["event"] == "alert"; }, 1s);
    EXPECT_FALSE(change) << "the tunnel did not stay up: " << change->dump();

    // The network's resolver written while connected is the one given back, not the older one.
    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("disconnected", "", 60s));
    EXPECT_EQ(resolver(), "nameserver " + gateway + "\n");
}

// A network manager that cleans up "foreign" policy rules while connected used to send 600 of 719
// probes out in the clear while the window read "Connected". Now within a watchdog period (plus what
// a loaded machine adds) the status leaves "active", the tunnel is built again with its rules, and no
// probe leaves in the clear under "active". Its firewall table removed right after that is noticed
// through HalvernHelper's statistics, and as whatever removes pieces would go on doing it, the tunnel
// ends and the user is told.
TEST_F(LeakE2E, PiecesOfTheTunnelRemovedWhileConnectedAreNoticedWithinAPeriod) {
    std::smatch match;
    const std::string defaultRoute = inside({"ip", "-4", "route", "show", "default"});
    ASSERT_TRUE(std::regex_search(defaultRoute, match, std::regex(R"(dev (\S+))"))) << defaultRoute;
    const std::string link = match[1];
    const std::string probe = "203.0.113.7";
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"nft", "add", "table", "inet", "hv-clear"},
             {"nft", "add", "chain", "inet", "hv-clear", "out", "{ type filter hook output priority 0 ; }"},
             {"nft", "add", "rule", "inet", "hv-clear", "out", "oifname", link, "ip", "daddr", probe,
              "counter"}}) {
        const auto run = keeper.run(command);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
    }
    auto clearProbes = [&] {
        const std::string chain = inside({"nft", "list", "chain", "inet", "hv-clear", "out"});
        std::smatch counted;
        return std::regex_search(chain, counted, std::regex(R"(packets (\d+))")) ? std::stol(counted[1])
                                                                                 : -1L;
    };
    auto sendProbes = [&] { keeper.run({"ping", "-c", "3", "-i", "0.2", "-W", "1", probe}); };

    startDriverSignedIn();
    if (HasFatalFailure())
        return;
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    ASSERT_EQ(tunnelRules("-4").size(), 2u) << inside({"ip", "-4", "rule"});
    const long before = clearProbes();
    sendProbes();
    ASSERT_EQ(clearProbes(), before) << "probes left in the clear through " << link << " while connected";

    removeTunnelRules();
    ASSERT_TRUE(tunnelRules("-4").empty());
    const auto left = driver->waitFor(
        [](const nlohmann::json& e) { return e["event"] == "status" && e["value"] != "active"; },
        kWatchdogPeriod + kLoadBound);
    ASSERT_TRUE(left) << "still \"active\" without the tunnel's rules\n" << driver->describeEvents();
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    EXPECT_EQ(tunnelRules("-4").size(), 2u) << inside({"ip", "-4", "rule"});
    const long rebuilt = clearProbes();
    sendProbes();
    EXPECT_EQ(clearProbes(), rebuilt) << "probes left in the clear through " << link << " after the rebuild";

    const auto removed = keeper.run({"nft", "delete", "table", "ip", "wg-quick-hv0"});
    ASSERT_EQ(removed.exitStatus, 0) << removed.output;
    const auto alert = driver->waitForEvent("alert", "", kWatchdogPeriod + kLoadBound);
    ASSERT_TRUE(alert) << driver->describeEvents();
    EXPECT_EQ((*alert)["title"], "VPN Disconnected");
    EXPECT_NE((*alert)["message"].get<std::string>().find("table ip wg-quick-hv0"), std::string::npos)
        << alert->dump();
    EXPECT_TRUE(eventually([&] { return !tunnelLeftBehind(); }));
}

// A rule put ahead of the tunnel's that looks every packet up in the main table (an administrator's
// script, a network tool that knows nothing of the VPN) leaves the tunnel's own rules all there and
// sends the traffic out through the network in the clear: the window went on reading "Connected".
// Within a period it stops being "active", and the tunnel is built again with its rules ahead of that
// one, which the log says once it is.
TEST_F(LeakE2E, ARuleTakingTheTrafficAheadOfTheTunnelsIsNoticedWithinAPeriod) {
    startDriverSignedIn();
    if (HasFatalFailure())
        return;
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    const auto added = keeper.run({"ip", "-4", "rule", "add", "priority", "100", "table", "main"});
    ASSERT_EQ(added.exitStatus, 0) << added.output;
    struct RuleGoes {
        const NamespaceKeeper& keeper;
        ~RuleGoes() { keeper.run({"ip", "-4", "rule", "del", "priority", "100"}); }
    } ruleGoesOnAnyEnd{keeper};

    const auto left = driver->waitFor(
        [](const nlohmann::json& e) { return e["event"] == "status" && e["value"] != "active"; },
        kWatchdogPeriod + kLoadBound);
    ASSERT_TRUE(left) << "still \"active\" with every packet looked up in the main table first\n"
                      << driver->describeEvents();
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    const std::string rules = inside({"ip", "-4", "rule", "show"});
    std::smatch fwmark;
    ASSERT_TRUE(std::regex_search(rules, fwmark, std::regex(R"((\d+):\s+not from all fwmark \S+ lookup)")))
        << rules;
    EXPECT_LT(std::stol(fwmark[1]), 100) << rules;
    EXPECT_NE(readFile(log).find("the tunnel was built again (it had lost ip -4 rule not fwmark 51820 table "
                                 "51820 ahead of lookup main)"),
              std::string::npos);

    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 60s)) << driver->describeEvents();
    EXPECT_TRUE(eventually([&] { return !tunnelLeftBehind(); }));
    EXPECT_EQ(resolver(), originalResolver);
}

// A network manager that cleans up "foreign" rules as soon as the tunnel's link appears does it
// before the tunnel is validated: the first "Connected" used to be shown over traffic in the clear
// until the watch's first look, a period later. The connect ends unshown, says which pieces went,
// and leaves nothing of the tunnel behind.
TEST_F(LeakE2E, RulesGoneBeforeTheFirstConnectedEndTheConnectUnshown) {
    startDriverSignedIn();
    if (HasFatalFailure())
        return;
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("stage", "validating", 120s)) << driver->describeEvents();
    // The validator's first look is a poll period (5 s) away: the rules go well before it.
    ASSERT_FALSE(tunnelRules("-4").empty()) << inside({"ip", "-4", "rule"});
    removeTunnelRules();
    const auto alert = driver->waitForEvent("alert", "", 60s);
    ASSERT_TRUE(alert) << driver->describeEvents();
    EXPECT_EQ((*alert)["title"], "VPN Connection");
    EXPECT_NE((*alert)["message"].get<std::string>().find("(missing: ip -4 rule"), std::string::npos)
        << alert->dump();
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 60s)) << driver->describeEvents();
    for (const auto& event : driver->events())
        EXPECT_FALSE(event["event"] == "status" && event["value"] == "active") << event.dump();
    EXPECT_TRUE(eventually([&] { return !tunnelLeftBehind(); }));
    EXPECT_EQ(resolver(), originalResolver);
}

} // namespace
} // namespace hv::e2e
