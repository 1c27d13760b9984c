// The wg-quick stand-in beside HalvernHelper in the client namespaces of a HelperTunnelPair: the kernel
// state its `up` builds is the state the system's wg-quick builds for the same file (but for the IPv6
// block of a tunnel that carries no IPv6, withoutIpv6Block), and its `down` undoes everything, also
// after the tunnel died underneath it.
#include "HelperTunnelPair.h"
#include "common/Base64.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

const std::string kStandIn = HALVERN_BINARY_DIR "/libexec/halvern/wg-quick";
const std::string kSystemWgQuick = "/usr/bin/wg-quick";
const std::string kConfig = "/etc/halvern/hv0.conf";

// Everything wg-quick touches, in a form two runs can be compared by: interface indexes, link-local
// addresses (derived per run), the random listen port and address lifetimes are masked, and route
// listings, which the kernel orders by those addresses, are sorted.
std::string kernelState(const NamespaceKeeper& ns) {
    const std::vector<std::vector<std::string>> commands = {
        {"ip", "-4", "rule", "show"},
        {"ip", "-6", "rule", "show"},
        {"ip", "-4", "route", "show", "table", "all"},
        {"ip", "-6", "route", "show", "table", "all"},
        {"ip", "-d", "link", "show", "dev", "hv0"},
        {"ip", "-o", "addr", "show", "dev", "hv0"},
        {"nft", "list", "ruleset"},
        {"wg", "showconf", "hv0"},
    };
    static const std::regex masks[] = {std::regex("(^|\n)[0-9]+: "), std::regex("fe80::[0-9a-f:]+"),
                                       std::regex("ListenPort = [0-9]+"),
                                       std::regex("(valid|preferred)_lft [0-9a-z]+")};
    std::string state;
    for (const auto& argv : commands) {
        std::string output = ns.run(argv).output;
        for (const auto& mask : masks) {
            output = std::regex_replace(output, mask, "$1#");
        }
        if (argv[2] == "route") {
            std::vector<std::string> lines;
            std::istringstream in(output);
            for (std::string line; std::getline(in, line);) {
                // The veth's own link-local address gets its local route whenever its duplicate
                // address detection ends, which is no business of wg-quick's.
                if (line.rfind("local # ", 0) == 0)
                    continue;
                lines.push_back(line + "\n");
            }
            std::sort(lines.begin(), lines.end());
            output.clear();
            for (const auto& line : lines) {
                output += line;
            }
        }
        state += "== " + HVShellExecuter::describe(argv) + "\n" + output;
    }
    return state;
}

// Where the stand-in differs from the system's wg-quick on purpose: a full IPv4 tunnel that carries
// no IPv6 keeps IPv6 from leaving beside it, by an unreachable IPv6 default in its table behind the
// same two IPv6 policy rules a tunnel routing ::/0 gets. The state with exactly those three lines
// taken out, or a note naming what of them was not there.
std::string withoutIpv6Block(const std::string& state, std::string& missing) {
    std::istringstream in(state);
    std::string section, rest;
    int rules = 0, routes = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            section = line;
        } else if (section == "== ip -6 rule show" &&
                   (line.find("not from all fwmark 0xca6c lookup 51820") != std::string::npos ||
                    line.find("from all lookup main suppress_prefixlength 0") != std::string::npos)) {
            ++rules;
            continue;
        } else if (section == "== ip -6 route show table all" &&
                   line.rfind("unreachable default dev lo table 51820 ", 0) == 0) {
            ++routes;
            continue;
        }
        rest += line + "\n";
    }
    if (rules != 2 || routes != 1) {
        missing = "the IPv6 block: " + std::to_string(rules) + " of its 2 rules, " + std::to_string(routes) +
                  " of its 1 route";
    }
    return rest;
}

// The tunnel's left-overs the stand-in's `down` must leave none of.
void expectNothingLeft(const HelperTunnelPair& pair) {
    const auto& client = pair.client();
    EXPECT_NE(client.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0);
    for (const char* family : {"-4", "-6"}) {
        const std::string rules = client.run({"ip", family, "rule", "show"}).output;
        EXPECT_EQ(rules.find("lookup 51820"), std::string::npos) << rules;
        EXPECT_EQ(rules.find("suppress_prefixlength"), std::string::npos) << rules;
    }
    const std::string tables = client.run({"nft", "list", "tables"}).output;
    EXPECT_EQ(tables.find("wg-quick-hv0"), std::string::npos) << tables;
    const std::string routes = client.run({"ip", "-6", "route", "show", "table", "all"}).output;
    EXPECT_EQ(routes.find("table 51820"), std::string::npos) << routes;
    for (const char* file : {"hv0.name", "hv0.table", "hv0.sock", "hv0.owner"}) {
        EXPECT_FALSE(fs::exists(client.inside(fs::path("/var/run/wireguard") / file))) << file;
    }
    for (const char* file : {"hv0.dns", "hv0.resolv.conf"}) {
        EXPECT_FALSE(fs::exists(client.inside(fs::path("/var/lib/halvern") / file))) << file;
    }
    EXPECT_FALSE(fs::exists(client.inside(kConfig))) << "the private key stayed on disk";
}

// What HalvernHelper logged in the pair's home, its runs' lines in order.
std::string helperLog(const HelperTunnelPair& pair) {
    std::string log;
    for (const auto& entry : fs::recursive_directory_iterator(pair.folder() / "home")) {
        if (entry.is_regular_file() && entry.path().string().find("HalvernHelper") != std::string::npos) {
            log += readFile(entry.path());
        }
    }
    return log;
}

class WgQuickE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = HelperTunnelPair::unavailable()) {
            GTEST_SKIP() << *why;
        }
        std::string failure;
        ASSERT_TRUE(pair_.start(failure)) << failure;
    }

    void writeConfig(const std::string& text) {
        const fs::path path = pair_.client().inside(kConfig);
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }

    HVShellResult run(const std::vector<std::string>& argv) { return pair_.client().run(argv); }

    std::string keys() const { return "[Interface]\nPrivateKey = " + pair_.clientPrivateKey() + "\n"; }
    // Whether the kernel makes WireGuard links (its module loaded or built in).
    static bool kernelWireguard() { return fs::exists("/sys/module/wireguard"); }
    void expectSameAsTheSystemsWgQuick();
    std::string peer() const {
        const std::string config = pair_.clientConfig();
        return config.substr(config.find("[Peer]"));
    }

    HelperTunnelPair pair_;
};

// For each configuration: the system's wg-quick up, its state, its down; then ours, which must
// leave the same state up and the same after down.
void WgQuickE2ETest::expectSameAsTheSystemsWgQuick() {
    if (!fs::exists(kSystemWgQuick)) {
        GTEST_SKIP() << "the system's wg-quick is not installed";
    }
    // The route to the endpoint leaves by a link of MTU 1400, so the tunnel's MTU is not the default.
    const std::string link = run({"ip", "-o", "route", "get", "192.0.2.1"}).output;
    std::smatch dev;
    ASSERT_TRUE(std::regex_search(link, dev, std::regex("dev ([^ ]+)"))) << link;
    ASSERT_EQ(run({"ip", "link", "set", "dev", dev[1], "mtu", "1400"}).exitStatus, 0);

    const std::string fullTunnel = peer();
    auto withRoutes = [&](const std::string& allowed) {
        return std::regex_replace(peer(), std::regex("AllowedIPs = .*"), "AllowedIPs = " + allowed);
    };
    struct Case {
        const char* name;
        std::string config;
        bool ipv6Blocked = false; // all of IPv4 and none of IPv6 routed
    };
    const std::vector<Case> cases = {
        {"full tunnel, IPv4", keys() + "Address = 10.77.0.2/32\n\n" + fullTunnel, true},
        {"full tunnel, IPv4 and IPv6",
         keys() + "Address = 10.77.0.2/32, fd77::2/128\n\n" + withRoutes("0.0.0.0/0, ::/0")},
        {"full tunnel with a link-local address of its own",
         keys() + "Address = 10.77.0.2/32, fd77::2/128, fe80::77/64\n\n" + withRoutes("0.0.0.0/0, ::/0")},
        {"full tunnel, two IPv4 addresses of one network",
         keys() + "Address = 10.77.0.2/24, 10.77.0.3/24, 10.78.0.2/32\n\n" + fullTunnel, true},
        {"only IPv6 routed",
         keys() + "Address = 10.77.0.2/32,fd77::2/128\n\n" + withRoutes("::/0, 10.99.0.0/16")},
        {"routes, one covered by the address's own",
         keys() + "Address = 10.77.0.2/24\n\n" +
             withRoutes("10.77.0.0/24, 10.99.0.0/16, 10.99.7.0/24, fd99::/64")},
        {"endpoint without a route, spacing and letter case as wg reads them",
         "[interface]\n\tprivatekey=" + pair_.clientPrivateKey() +
             "\nADDRESS = 10.77.0.2/32\n[PEER]\npublickey = " +
             peer().substr(peer().find("PublicKey = ") + 12, 44) +
             "\nallowedips = 0.0.0.0/0\nendpoint = [2001:db8::9]:51820\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.config);
        auto up = run({kSystemWgQuick, "up", kConfig});
        ASSERT_EQ(up.exitStatus, 0) << up.output;
        const std::string reference = kernelState(pair_.client());
        ASSERT_EQ(run({kSystemWgQuick, "down", kConfig}).exitStatus, 0);
        const std::string referenceAfter = kernelState(pair_.client());

        auto ours = run({kStandIn, "up", kConfig});
        ASSERT_EQ(ours.exitStatus, 0) << ours.output;
        if (c.ipv6Blocked) {
            std::string missing;
            EXPECT_EQ(withoutIpv6Block(kernelState(pair_.client()), missing), reference);
            EXPECT_EQ(missing, "");
        } else {
            EXPECT_EQ(kernelState(pair_.client()), reference);
        }
        EXPECT_EQ(readFile(pair_.client().inside("/var/run/wireguard/hv0.name")), "hv0\n");
        auto down = run({kStandIn, "down", "hv0"});
        EXPECT_EQ(down.exitStatus, 0) << down.output;
        EXPECT_EQ(kernelState(pair_.client()), referenceAfter);
        expectNothingLeft(pair_);
    }
}

// Without the kernel's module both fall back to wireguard-go; with it, both make a kernel link and
// there is no userspace link to compare.
TEST_F(WgQuickE2ETest, AUserspaceLinkIsBuiltAsTheSystemsWgQuickBuildsItAndDownUndoesIt) {
    if (kernelWireguard()) {
        GTEST_SKIP() << "the kernel has WireGuard: both programs make kernel links";
    }
    expectSameAsTheSystemsWgQuick();
}

TEST_F(WgQuickE2ETest, AKernelLinkIsBuiltAsTheSystemsWgQuickBuildsItAndDownUndoesIt) {
    if (!kernelWireguard()) {
        GTEST_SKIP() << "the kernel has no WireGuard module";
    }
    expectSameAsTheSystemsWgQuick();
}

// Every step that changes the machine is in HalvernHelper's log, in the order it ran, naming what it
// changed; nothing of the private key is.
TEST_F(WgQuickE2ETest, EveryRootStepIsInTheHelpersLogInOrder) {
    auto up = pair_.helper({"up", "-"}, base64Encode(pair_.clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    ASSERT_EQ(pair_.helper({"down"}).exitStatus, 0);
    const std::string log = helperLog(pair_);
    const std::string link = kernelWireguard() ? "ip link add hv0 type wireguard" : "wireguard-go hv0";
    std::size_t at = 0;
    for (const std::string& step :
         std::vector<std::string>{"write /var/run/wireguard/hv0.table",
                                  link,
                                  "wg setconf hv0",
                                  "ip -4 address add 10.77.0.2/32 dev hv0",
                                  "ip link set mtu ",
                                  "ip -6 route add unreachable ::/0 table 51820",
                                  "ip -6 rule add not fwmark 51820 table 51820",
                                  "ip -6 rule add table main suppress_prefixlength 0",
                                  "ip -4 route add 0.0.0.0/0 dev hv0 table 51820",
                                  "ip -4 rule add not fwmark 51820 table 51820",
                                  "ip -4 rule add table main suppress_prefixlength 0",
                                  "sysctl -q net.ipv4.conf.all.src_valid_mark=1",
                                  "nft add table ip wg-quick-hv0",
                                  "write /var/run/wireguard/hv0.name",
                                  "write /var/lib/halvern/hv0.resolv.conf",
                                  "write /var/lib/halvern/hv0.dns",
                                  "write /etc/resolv.conf (nameserver 10.77.0.53)",
                                  "write /etc/resolv.conf (from /var/lib/halvern/hv0.resolv.conf)",
                                  "nft delete table ip wg-quick-hv0",
                                  "ip link delete dev hv0",
                                  "ip -4 rule delete table main suppress_prefixlength 0",
                                  "ip -4 rule delete table 51820",
                                  "ip -6 rule delete table main suppress_prefixlength 0",
                                  "ip -6 rule delete table 51820",
                                  "ip -6 route delete unreachable ::/0 table 51820",
                                  "rm -f /etc/halvern/hv0.conf"}) {
        const std::size_t found = log.find("[#] " + step, at);
        ASSERT_NE(found, std::string::npos) << "no \"[#] " << step << "\" after the steps before it in\n"
                                            << log;
        at = found;
    }
    EXPECT_EQ(log.find(pair_.clientPrivateKey()), std::string::npos) << "the private key is in the log";
}

TEST_F(WgQuickE2ETest, RefusesWhatItWouldNotBringUpAsWgQuickDoes) {
    for (const char* extra : {"DNS = 10.77.0.53", "MTU = 1280", "Table = off", "PostUp = true", "FwMark = 7",
                              "ListenPort = 4000"}) {
        SCOPED_TRACE(extra);
        writeConfig(keys() + "Address = 10.77.0.2/32\n" + std::string(extra) + "\n\n" + peer());
        auto up = run({kStandIn, "up", kConfig});
        EXPECT_EQ(up.exitStatus, 1) << up.output;
        EXPECT_NE(up.output.find("wg-quick: unsupported setting"), std::string::npos) << up.output;
        EXPECT_NE(run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0);
    }
}

// The same failure from the program and from HalvernHelper, which takes the steps itself: the program
// says which step failed, HalvernHelper fails with status 1 and its log says it in the same words,
// with what undid the rest; neither leaves anything.
TEST_F(WgQuickE2ETest, AFailedUpLeavesNothingBehindAndNamesTheStep) {
    // The second address is refused only after the link, its settings, the first address and the
    // table record exist: everything made until then is undone.
    const std::string config =
        keys() + "Address = 10.77.0.2/32, fd77::2/128, 10.77.0.2/32\n\n" +
        std::regex_replace(peer(), std::regex("AllowedIPs = .*"), "AllowedIPs = 0.0.0.0/0, ::/0");
    const std::string before = kernelState(pair_.client());
    const std::string failure = "wg-quick: `ip -4 address add 10.77.0.2/32 dev hv0' failed: File exists";
    writeConfig(config);
    auto up = run({kStandIn, "up", kConfig});
    EXPECT_EQ(up.exitStatus, 1) << up.output;
    EXPECT_NE(up.output.find(failure), std::string::npos) << up.output;
    EXPECT_EQ(kernelState(pair_.client()), before);

    auto helperUp = pair_.helper({"up", "-"}, base64Encode(config));
    EXPECT_EQ(helperUp.exitStatus, 1) << helperUp.output;
    EXPECT_EQ(kernelState(pair_.client()), before);
    const std::string log = helperLog(pair_);
    const std::size_t failed = log.find("[wg-quick] " + failure + "\n");
    EXPECT_NE(failed, std::string::npos) << log;
    EXPECT_LT(log.find("[wg-quick] [#] undoing what `up' did\n"), failed) << log;
    EXPECT_NE(
        log.find("Halvern Helper Failed to setup connection. Reason: wg-quick up ended with status 1: "),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Successfully connected"), std::string::npos) << log;
    for (const char* file : {"hv0.name", "hv0.table", "hv0.sock"}) {
        EXPECT_FALSE(fs::exists(pair_.client().inside(fs::path("/var/run/wireguard") / file))) << file;
    }
}

// wireguard-go that cannot make its device (no TUN driver in this mount namespace) ends before its
// control socket opens: the `up' names that step and its status, and leaves nothing behind.
TEST_F(WgQuickE2ETest, ADaemonThatEndsBeforeItsLinkIsMadeFailsTheUpAndLeavesNothing) {
    if (kernelWireguard()) {
        GTEST_SKIP() << "the kernel makes the link: no daemon is started";
    }
    ASSERT_EQ(run({"mount", "--bind", "/dev/null", "/dev/net/tun"}).exitStatus, 0);
    writeConfig(keys() + "Address = 10.77.0.2/32\n\n" + peer());
    const std::string before = kernelState(pair_.client());
    auto up = run({kStandIn, "up", kConfig});
    EXPECT_EQ(up.exitStatus, 1) << up.output;
    EXPECT_NE(up.output.find("wg-quick: `wireguard-go hv0' failed: ended with status "), std::string::npos)
        << up.output;
    EXPECT_EQ(kernelState(pair_.client()), before);
    for (const char* file : {"hv0.name", "hv0.table", "hv0.sock"}) {
        EXPECT_FALSE(fs::exists(pair_.client().inside(fs::path("/var/run/wireguard") / file))) << file;
    }
}

// The app's disconnect after the tunnel died underneath it (its wireguard-go killed, the link gone):
// HalvernHelper `down` still removes the policy rules, the firewall table, the run files and the key.
TEST_F(WgQuickE2ETest, DownAfterTheTunnelDiedRemovesEverything) {
    auto up = pair_.helper({"up", "-"}, base64Encode(pair_.clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    ASSERT_NE(run({"ip", "-4", "rule", "show"}).output.find("lookup 51820"), std::string::npos);
    ASSERT_EQ(run({"ip", "link", "delete", "dev", "hv0"}).exitStatus, 0);

    auto down = pair_.helper({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    expectNothingLeft(pair_);
    EXPECT_EQ(readFile(pair_.resolvConf()), HelperTunnelPair::kOriginalResolver);

    // Nothing left to undo: `down` succeeds and changes nothing.
    const std::string state = kernelState(pair_.client());
    auto again = run({kStandIn, "down", "hv0"});
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    EXPECT_EQ(kernelState(pair_.client()), state);
}

// The resolver's backup is kept where a reboot leaves it: after the interface died and /run was
// emptied, `down` still brings the user's resolver back. A backup lost all the same never makes the
// tunnel's own resolver the "original".
TEST_F(WgQuickE2ETest, TheResolverBackupOutlivesAReboot) {
    auto up = pair_.helper({"up", "-"}, base64Encode(pair_.clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    const auto rebooted = run({"/bin/sh", "-c", kRebootScript});
    ASSERT_EQ(rebooted.exitStatus, 0) << rebooted.output;
    ASSERT_EQ(readFile(pair_.resolvConf()), "nameserver 10.77.0.53\n");

    auto down = pair_.helper({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    expectNothingLeft(pair_);
    EXPECT_EQ(readFile(pair_.resolvConf()), HelperTunnelPair::kOriginalResolver);

    // The backup itself lost while the tunnel's resolver stayed: nothing is taken for the user's.
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    ASSERT_EQ(
        run({"/bin/sh", "-c", "rm -f /var/lib/halvern/hv0.dns /var/lib/halvern/hv0.resolv.conf"}).exitStatus,
        0);
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.54"}).exitStatus, 0);
    EXPECT_NE(readFile(pair_.client().inside("/var/lib/halvern/hv0.resolv.conf")), "nameserver 10.77.0.53\n");
    EXPECT_EQ(pair_.helper({"down"}).exitStatus, 0);
}

// After a reboot the resolver goes back to the user's only while it still holds the tunnel's text:
// one the new network (or the user) wrote since stays, and the backup of the old one is dropped.
TEST_F(WgQuickE2ETest, TheResolverComesBackOnlyWhileItHoldsTheTunnelsText) {
    const struct {
        const char* name;
        std::string writtenSince; // empty: nothing wrote the resolver after dnssetup
        std::string expected;
    } cases[] = {
        {"still the tunnel's", "", HelperTunnelPair::kOriginalResolver},
        {"a new network's", "nameserver 10.254.0.77\n", "nameserver 10.254.0.77\n"},
        {"the tunnel's with more after it", "nameserver 10.77.0.53\nnameserver 10.254.0.77\n",
         "nameserver 10.77.0.53\nnameserver 10.254.0.77\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(pair_.resolvConf()) << HelperTunnelPair::kOriginalResolver;
        auto up = pair_.helper({"up", "-"}, base64Encode(pair_.clientConfig()));
        ASSERT_EQ(up.exitStatus, 0) << up.output;
        ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
        const auto rebooted = run({"/bin/sh", "-c", kRebootScript});
        ASSERT_EQ(rebooted.exitStatus, 0) << rebooted.output;
        if (!c.writtenSince.empty()) {
            std::ofstream(pair_.resolvConf()) << c.writtenSince; // in place, as a network manager does
        }

        auto down = pair_.helper({"down"});
        EXPECT_EQ(down.exitStatus, 0) << down.output;
        EXPECT_EQ(readFile(pair_.resolvConf()), c.expected);
        expectNothingLeft(pair_);
    }
}

// A backup that cannot be written whole (a full disk) fails dnssetup and changes nothing: no empty or
// partial backup is left to be taken for the user's resolver later, and the resolver is as it was.
// (A caller's file-size limit never gets this far: HalvernHelper lifts it or refuses to run.)
TEST_F(WgQuickE2ETest, ABackupThatCannotBeWrittenFailsAndChangesNothing) {
    auto up = pair_.helper({"up", "-"}, base64Encode(pair_.clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    ASSERT_EQ(run({"/bin/sh", "-c",
                   "mount -o remount,size=8k /var/lib/halvern && "
                   "(dd if=/dev/zero of=/var/lib/halvern/fill bs=1k 2>/dev/null || true)"})
                  .exitStatus,
              0);
    auto dnssetup = pair_.helper({"dnssetup", "10.77.0.53"});
    EXPECT_EQ(dnssetup.exitStatus, 1) << "not a failure that was handled: " << dnssetup.output;
    EXPECT_EQ(readFile(pair_.resolvConf()), HelperTunnelPair::kOriginalResolver);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(pair_.client().inside("/var/lib/halvern"))) {
        if (entry.path().filename() != "fill") {
            left.push_back(entry.path().filename());
        }
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "a backup or its state was stored";
    ASSERT_EQ(
        run({"/bin/sh", "-c", "rm -f /var/lib/halvern/fill && mount -o remount,size=1m /var/lib/halvern"})
            .exitStatus,
        0);

    // What went before did not spoil the next dnssetup and down.
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    auto down = pair_.helper({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_EQ(readFile(pair_.resolvConf()), HelperTunnelPair::kOriginalResolver);
}

// Debian's openresolv itself (its resolvconf and libc subscriber, laid over the client namespace's
// /sbin and /lib; its state and its configuration in the namespace's private /var/lib and /etc), with
// a network record as a DHCP client's hook leaves it. The tunnel's record makes the resolver the
// tunnel's alone; a DHCP client that then writes the resolver itself leaves openresolv's records as
// they were, and the app's put-back, the same dnssetup again, must still bring the server back.
TEST_F(WgQuickE2ETest, ARepeatedDnssetupBringsTheServerBackUnderOpenresolv) {
    const fs::path package = fs::path(HALVERN_SOURCE_DIR) / "tests/e2e/wgquick/openresolv";
    const std::string layOver =
        "mount -t overlay hv-e2e-openresolv -o \"lowerdir=" + (package / "sbin").string() +
        ":$(readlink -f /sbin)\" \"$(readlink -f /sbin)\"\n"
        "mount -t overlay hv-e2e-openresolv -o \"lowerdir=" +
        (package / "lib").string() +
        ":$(readlink -f /lib)\" \"$(readlink -f /lib)\"\n"
        // No restart of the machine's name service cache from the test.
        "printf 'resolv_conf=/etc/resolv.conf\\nstate_dir=/var/lib/openresolv\\n"
        "libc_restart=:\\n' > /etc/resolvconf.conf\n"
        "printf 'nameserver 192.0.2.53\\n' | /sbin/resolvconf -a veth.dhcp\n";
    const auto installed = run({"/bin/sh", "-ec", layOver});
    ASSERT_EQ(installed.exitStatus, 0) << installed.output;
    const std::string network = "# Generated by resolvconf\nnameserver 192.0.2.53\n";
    ASSERT_EQ(readFile(pair_.resolvConf()), network);

    auto up = pair_.helper({"up", "-"}, base64Encode(pair_.clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    const std::string tunnels = "# Generated by resolvconf\nnameserver 10.77.0.53\n";
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    ASSERT_EQ(readFile(pair_.resolvConf()), tunnels);
    EXPECT_EQ(helperLog(pair_).find("resolvconf -u"), std::string::npos)
        << "the first record updates by itself";

    // In place, as a DHCP client without resolvconf's hook writes it.
    std::ofstream(pair_.resolvConf()) << "nameserver 192.0.2.99\n";
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    EXPECT_EQ(readFile(pair_.resolvConf()), tunnels);
    EXPECT_NE(helperLog(pair_).find("  [wg-quick] [#] resolvconf -u\n"), std::string::npos)
        << helperLog(pair_);

    auto down = pair_.helper({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_EQ(readFile(pair_.resolvConf()), network);
    expectNothingLeft(pair_);
}

} // namespace
