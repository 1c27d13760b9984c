/*
 * Tests NetworkServicesSysfs against a made-up /sys and /proc tree in a temporary folder. Reading
 * builds one entry per interface; its IPv6 method comes from the disable_ipv6, accept_ra and
 * autoconf files, and its addresses and router come from proc/net. Setting a method writes those
 * sysctl files, and a manual address goes through an injected runner that records argv instead of
 * running anything. This lets the tests check both the files left behind and the exact commands
 * that would run.
 */
#include "platform/NetworkServicesSysfs.h"

#include "TestFiles.h"
#include "VpnFakes.h"

#include <fstream>
#include <gtest/gtest.h>

namespace hv {
namespace {

namespace fs = std::filesystem;

// A made-up /sys and /proc with a few interfaces.
class SysfsTree : public ::testing::Test {
protected:
    void write(const fs::path& relative, const std::string& text) {
        testing::writeFile(dir.path / relative, text);
    }
    // Returns only the first line, without its newline, so values written with "\n" compare equal
    // to "0" or "1".
    std::string read(const fs::path& relative) {
        std::ifstream in(dir.path / relative);
        std::string line;
        std::getline(in, line);
        return line;
    }
    // Writes the flags file plus the three IPv6 sysctls; wg9 gets only flags, so it has no conf
    // folder.
    void interface(const std::string& name, const char* flags, int disable, int acceptRa, int autoconf) {
        write("sys/class/net/" + name + "/flags", std::string(flags) + "\n");
        const std::string conf = "proc/sys/net/ipv6/conf/" + name + "/";
        write(conf + "disable_ipv6", std::to_string(disable) + "\n");
        write(conf + "accept_ra", std::to_string(acceptRa) + "\n");
        write(conf + "autoconf", std::to_string(autoconf) + "\n");
    }
    void SetUp() override {
        interface("lo", "0x9", 0, 0, 0);
        interface("eth0", "0x1003", 0, 1, 1);       // router advertisements: automatic
        interface("eth1", "0x1003", 0, 0, 0);       // a static global address
        interface("eth2", "0x1003", 0, 0, 0);       // link-local only
        interface("eth3", "0x1002", 1, 1, 1);       // down, IPv6 off
        write("sys/class/net/wg9/flags", "0x91\n"); // no IPv6 configuration at all
        // The eth1 global entry is what the test expects back as 2001:db8::10 with prefix length
        // 56.
        write("proc/net/if_inet6", "20010db8000000000000000000000010 03 38 00 80 eth1\n"
                                   "fe800000000000000000000000000001 03 40 20 80 eth1\n"
                                   "fe800000000000000000000000000002 04 40 20 80 eth2\n");
        // A default route whose next hop the test expects to read as fe80::1 on eth1.
        write("proc/net/ipv6_route",
              "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
              "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth1\n");
    }

    TempDir dir;
    std::vector<std::vector<std::string>> commands;
    // Records each argv and returns an empty string, so tests see exactly what would run and can
    // prove nothing ran on bad input.
    NetworkServicesSysfs services{dir.path, [this](const std::vector<std::string>& argv) {
                                      commands.push_back(argv);
                                      return std::string();
                                  }};
};

TEST_F(SysfsTree, ReadsEachInterfacesMethod) {
    const auto list = services.services();
    ASSERT_TRUE(list.has_value());
    // The tests below index the list, so they rely on this order: eth0, eth1, eth2, eth3, then
    // wg9.
    ASSERT_EQ(list->size(), 5u); // no loopback
    const auto& eth0 = (*list)[0];
    EXPECT_EQ(eth0.name, "eth0");
    EXPECT_TRUE(eth0.enabled);
    EXPECT_EQ(eth0.ipv6->configMethod, "Automatic");
    const auto& eth1 = (*list)[1];
    EXPECT_EQ(eth1.ipv6->configMethod, "Manual");
    EXPECT_EQ(eth1.ipv6->addresses, std::vector<std::string>{"2001:db8::10"});
    EXPECT_EQ(eth1.ipv6->prefixLengths, std::vector<int>{56});
    EXPECT_EQ(eth1.ipv6->router, "fe80::1");
    EXPECT_EQ((*list)[2].ipv6->configMethod, "LinkLocal");
    EXPECT_FALSE((*list)[3].enabled);
    EXPECT_EQ((*list)[3].ipv6->configMethod, "Off");
    EXPECT_EQ((*list)[4].name, "wg9");
    EXPECT_FALSE((*list)[4].ipv6.has_value());

    // A root with no sys or proc gives nullopt for the whole list, not an empty list.
    EXPECT_EQ(NetworkServicesSysfs(dir.path / "missing").services(), std::nullopt);
}

TEST_F(SysfsTree, SettingAMethodWritesSysctlsAndRunsIpForAddresses) {
    // An empty string means success; link-local clears accept_ra and autoconf, and neither method
    // runs a command.
    EXPECT_EQ(services.setV6LinkLocal("eth0"), "");
    EXPECT_EQ(read("proc/sys/net/ipv6/conf/eth0/accept_ra"), "0");
    EXPECT_EQ(read("proc/sys/net/ipv6/conf/eth0/autoconf"), "0");
    EXPECT_EQ(services.setV6Automatic("eth3"), "");
    EXPECT_EQ(read("proc/sys/net/ipv6/conf/eth3/disable_ipv6"), "0");
    EXPECT_EQ(read("proc/sys/net/ipv6/conf/eth3/autoconf"), "1");
    EXPECT_TRUE(commands.empty());

    // A manual method runs two commands: one for the address with its prefix and one for the
    // default route through the router.
    EXPECT_EQ(services.setV6Manual("eth1", "2001:db8::10", 56, "fe80::1"), "");
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{
                            {"ip", "-6", "address", "replace", "2001:db8::10/56", "dev", "eth1"},
                            {"ip", "-6", "route", "replace", "default", "via", "fe80::1", "dev", "eth1"}}));

    // Names are interfaces, never paths; values are checked before anything runs.
    commands.clear();
    // A path-like name, an empty name, a name containing a slash, and an unknown interface are
    // each refused with an error.
    for (const std::string bad : {"../../../etc", "", "eth0/../eth1", "nosuch"}) {
        EXPECT_NE(services.setV6Automatic(bad), "") << bad;
    }
    EXPECT_NE(services.setV6Manual("eth1", "2001:db8::10; reboot", 64, ""), "");
    EXPECT_NE(services.setV6Manual("eth1", "2001:db8::10", 129, ""), "");
    // A router that begins with a dash is refused as well.
    EXPECT_NE(services.setV6Manual("eth1", "2001:db8::10", 64, "-rf"), "");
    // All the bad input is rejected before the runner is called.
    EXPECT_TRUE(commands.empty());
}

// Putting back the method an interface has already leaves its own values as they are.
TEST_F(SysfsTree, AMethodTheInterfaceHasAlreadyKeepsItsValues) {
    // Each case holds sysctl values that already mean the requested method, so nothing may be
    // rewritten; for example, accept_ra 2 stays 2.
    const struct {
        const char* name;
        int acceptRa, autoconf;
        bool automatic;
    } cases[] = {
        {"forwarding router advertisements, automatic", 2, 1, true},
        {"router advertisements without autoconfiguration, link-local", 1, 0, false},
        {"autoconfiguration without router advertisements, link-local", 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites eth5 on each pass, so every case starts from its own values.
        interface("eth5", "0x1003", 0, c.acceptRa, c.autoconf);
        EXPECT_EQ(c.automatic ? services.setV6Automatic("eth5") : services.setV6LinkLocal("eth5"), "");
        EXPECT_EQ(read("proc/sys/net/ipv6/conf/eth5/accept_ra"), std::to_string(c.acceptRa));
        EXPECT_EQ(read("proc/sys/net/ipv6/conf/eth5/autoconf"), std::to_string(c.autoconf));
        EXPECT_EQ(read("proc/sys/net/ipv6/conf/eth5/disable_ipv6"), "0");
    }
}

} // namespace
} // namespace hv
