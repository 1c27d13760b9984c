// A member of the helper's group asks for tunnel addresses that belong to the machine or its local
// network, or that the machine reaches through a router. Taken, such an address would make the tunnel
// answer for the gateway, another host of the LAN, an internal host or a public one, and receive
// every local user's connections to it. Run setuid, as the member, in a namespace
// whose "LAN" is a dummy link with an address and its connected network.
#include "SetuidHelperFixture.h"
#include "TunnelTestConfig.h"
#include "common/Base64.h"

#include <gtest/gtest.h>
#include <regex>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

class HostileAddressE2ETest : public SetuidHelperFixture {
protected:
    void SetUp() override {
        SetuidHelperFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
                 {"ip", "link", "add", "lan0", "type", "veth", "peer", "name", "lan0peer"},
                 {"ip", "link", "set", "lan0peer", "up"},
                 {"ip", "address", "add", "192.168.77.10/24", "dev", "lan0"},
                 {"ip", "-6", "address", "add", "fd77:1::10/64", "dev", "lan0", "nodad"},
                 {"ip", "link", "set", "lan0", "up"},
                 // An internal network every user reaches through the LAN's router.
                 {"ip", "route", "add", "10.20.0.0/16", "via", "192.168.77.1", "dev", "lan0"},
             }) {
            auto run = keeper_.run(step);
            ASSERT_EQ(run.exitStatus, 0) << step[3] << ": " << run.output;
        }
        // The member whose runs are logged in a home of its own.
        logs_ = logFolderOf(kOtherUid);
    }

    HVShellResult asMember(const std::vector<std::string>& words, std::optional<std::string> input = {}) {
        return asUser(kOtherUid, words, std::move(input));
    }

    // What of a tunnel the kernel has: the link, policy rules and firewall tables.
    std::string kernelState() const {
        std::string state;
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"ip", "link", "show", "dev", "hv0"},
                                                   {"ip", "-4", "rule", "show"},
                                                   {"ip", "-6", "rule", "show"},
                                                   {"nft", "list", "tables"}}) {
            state += keeper_.run(command).output + "--\n";
        }
        return state;
    }

    // Everything the member's runs logged so far.
    std::string log() const {
        std::string text;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logs_, ec)) {
            text += readFile(entry.path());
        }
        return text;
    }

    // The application's configuration with `key` (Address or AllowedIPs) set to `value`.
    static std::string configWith(const std::string& key, const std::string& value) {
        return std::regex_replace(hv::testing::appConfig("", "", "192.0.2.1:51820"),
                                  std::regex(key + " = [^\n]*"), key + " = " + value);
    }

    fs::path logs_;
};

TEST_F(HostileAddressE2ETest, AnAddressOfTheMachineOrItsNetworkIsRefusedAndNamed) {
    // Any run leaves the tunnel lock's file, which is no part of a tunnel.
    ASSERT_EQ(asMember({"down"}).exitStatus, 0);
    const std::string untouched = tunnelState();
    const std::string untouchedKernel = kernelState();
    const struct {
        const char* key;
        const char* value;
        const char* named; // in the log line that tells why
    } cases[] = {
        {"Address", "127.0.0.1", "127.0.0.1 is a loopback address"},
        {"Address", "0.0.0.0", "0.0.0.0 is the unspecified address"},
        {"Address", "255.255.255.255", "255.255.255.255 is the broadcast address"},
        {"Address", "224.0.0.251", "224.0.0.251 is a multicast address"},
        {"Address", "169.254.1.1", "169.254.1.1 is a link-local address"},
        {"Address", "fe80::1/128", "fe80::1 is a link-local address"},
        {"Address", "10.66.0.0/16", "10.66.0.0/16 is a network, not one host"},
        // The machine's own LAN address, its gateway and another host of the LAN.
        {"Address", "192.168.77.10", "Address 192.168.77.10 is held by lan0"},
        {"Address", "192.168.77.1/32", "Address 192.168.77.1 lies in 192.168.77.0/24, connected to lan0"},
        {"Address", "10.66.0.2, 192.168.77.23",
         "Address 192.168.77.23 lies in 192.168.77.0/24, connected to lan0"},
        {"Address", "fd77:1::99", "Address fd77:1::99 lies in fd77:1::/64, connected to lan0"},
        // An internal host behind the LAN's router (another user's proxy), and a public host the
        // default route reaches.
        {"Address", "10.66.0.2/32, 10.20.0.5/32",
         "Address 10.20.0.5 lies in 10.20.0.0/16, reached through a gateway on lan0"},
        {"Address", "192.0.2.80", "Address 192.0.2.80 is not in a range a VPN service hands to its clients"},
        {"Address", "10.66.0.2, 2001:db8::80", "Address 2001:db8::80 is not in a range"},
        // Routes into the tunnel for the LAN, or for its gateway alone, beside a full tunnel (which
        // keeps the LAN outside) or without one.
        {"AllowedIPs", "192.168.77.0/25, 192.168.77.128/25",
         "AllowedIPs 192.168.77.0/25 lies in 192.168.77.0/24, connected to lan0"},
        {"AllowedIPs", "0.0.0.0/0, 192.168.77.1/32",
         "AllowedIPs 192.168.77.1/32 lies in 192.168.77.0/24, connected to lan0"},
        {"AllowedIPs", "10.66.0.0/16, 192.168.77.0/24",
         "AllowedIPs 192.168.77.0/24 lies in 192.168.77.0/24, connected to lan0"},
        {"AllowedIPs", "::/0, fd77:1::1/128",
         "AllowedIPs fd77:1::1/128 lies in fd77:1::/64, connected to lan0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        auto up = asMember({"up", "-"}, base64Encode(configWith(c.key, c.value)));
        EXPECT_EQ(up.exitStatus, 1) << up.output;
        const std::string said = log();
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
        EXPECT_EQ(kernelState(), untouchedKernel);
        // The files a refused up may have written before it looked are gone with the member's down.
        ASSERT_EQ(asMember({"down"}).exitStatus, 0);
        EXPECT_EQ(tunnelState(), untouched);
    }

    // A tunnel address of its own still comes up, beside the LAN, and so do routes around the LAN,
    // which stays outside.
    const std::string config =
        std::regex_replace(configWith("Address", "10.66.0.2/32, fd66::2"), std::regex("AllowedIPs = [^\n]*"),
                           "AllowedIPs = 10.66.0.0/16, 192.168.0.0/16, fd77::/16");
    auto up = asMember({"up", "-"}, base64Encode(config));
    ASSERT_EQ(up.exitStatus, 0) << up.output << log();
    const std::string addresses = keeper_.run({"ip", "address", "show", "dev", "hv0"}).output;
    EXPECT_NE(addresses.find("10.66.0.2/32"), std::string::npos) << addresses;
    EXPECT_NE(addresses.find("fd66::2/128"), std::string::npos) << addresses;
    for (const char* host : {"192.168.77.1", "fd77:1::1"}) {
        const std::string route = keeper_.run({"ip", "route", "get", host}).output;
        EXPECT_NE(route.find("dev lan0"), std::string::npos) << route;
    }
    ASSERT_EQ(asMember({"down"}).exitStatus, 0);
    EXPECT_EQ(tunnelState(), untouched);
}

} // namespace
