/*
 * Tests HVTunnelConfiguration. It checks the WireGuard text it renders: the keepalive line, port
 * 51820 when none is set, and brackets around an IPv6 endpoint. It checks that ::/0 joins full
 * IPv4 tunnels unless IPv6 is turned off, and that the private key comes from HVKeyManager's
 * secret store and keepalive from settings. It checks the DNS server picked for each filtering
 * choice, invalidField's refusal of values that would change or break the text, and the
 * placeholder defaults.
 */
#include "vpn/HVTunnelConfiguration.h"

#include "VpnFakes.h"
#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFake.h"
#include "vpn/HVKeyManager.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Two fixed, well-formed keys, so that only the field each case breaks can fail validation.
const std::string clientKey = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string serverKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

// A valid configuration that every test copies and changes one field of.
HVTunnelConfiguration sample() {
    HVTunnelConfiguration c;
    c.publicKey = serverKey;
    c.address = "10.8.0.7/32";
    c.dnsServers = {{"default", "10.8.0.1"}, {"ad_blocking", "10.8.0.2"}};
    c.endpoint = "203.0.113.5";
    c.allowedIPs = "0.0.0.0/0";
    c.port = 2049;
    return c;
}

TEST(HVTunnelConfiguration, RendersTheExactTextWithAndWithoutKeepAlive) {
    const std::string body = "[Interface]\n"
                             "PrivateKey = " +
                             clientKey +
                             "\n"
                             "Address = 10.8.0.7/32\n"
                             "\n"
                             "[Peer]\n"
                             "PublicKey = " +
                             serverKey +
                             "\n"
                             "AllowedIPs = 0.0.0.0/0, ::/0\n"
                             "Endpoint = 203.0.113.5:2049\n";
    // The last argument only adds "PersistentKeepalive = 25"; the rest of the text is the same.
    EXPECT_EQ(sample().wireguardConfiguration(clientKey, false), body);
    EXPECT_EQ(sample().wireguardConfiguration(clientKey, true), body + "PersistentKeepalive = 25\n");

    auto withoutPort = sample();
    withoutPort.port.reset();
    // Without a port the endpoint gets 51820.
    EXPECT_NE(withoutPort.wireguardConfiguration(clientKey, false)->find("Endpoint = 203.0.113.5:51820\n"),
              std::string::npos);

    auto v6 = sample();
    v6.endpoint = "2001:db8::5";
    // An IPv6 endpoint is bracketed so its colons are not taken for the port separator.
    EXPECT_NE(v6.wireguardConfiguration(clientKey, false)->find("Endpoint = [2001:db8::5]:2049\n"),
              std::string::npos);
}

// A full IPv4 tunnel used to leave IPv6 to the physical link whenever the server granted no IPv6
// address: all of IPv6 goes into the tunnel with all of IPv4.
TEST(HVTunnelConfiguration, AFullTunnelRoutesAllOfIPv6Too) {
    const struct {
        const char* allowed;
        const char* routed;
    } cases[] = {
        {"0.0.0.0/0", "0.0.0.0/0, ::/0"},     {"0.0.0.0/0, ::/0", "0.0.0.0/0, ::/0"},
        {"::/0,0.0.0.0/0", "::/0,0.0.0.0/0"}, {"10.0.0.0/8, 0.0.0.0/0", "10.0.0.0/8, 0.0.0.0/0, ::/0"},
        {"10.0.0.0/8", "10.0.0.0/8"}, // a split tunnel routes what it names
    };
    for (const auto& c : cases) {
        auto config = sample();
        config.allowedIPs = c.allowed;
        EXPECT_EQ(config.routedRanges(), c.routed) << c.allowed;
        EXPECT_NE(config.wireguardConfiguration(clientKey, false)
                      ->find(std::string("AllowedIPs = ") + c.routed + "\n"),
                  std::string::npos)
            << c.allowed;
    }
    // Where new interfaces get no IPv6 an IPv6 route would fail the tunnel; nothing leaks there.
    EXPECT_NE(sample().wireguardConfiguration(clientKey, false, false)->find("AllowedIPs = 0.0.0.0/0\n"),
              std::string::npos);
}

TEST(HVTunnelConfiguration, ReadsTheKeyAndKeepAliveFromTheKeyManagerAndSettings) {
    TempDir dir;
    SettingsStore settings(dir.path / "settings.json");
    SecretStoreFake secrets;
    test::RecordingCrashReporter reporter;
    test::FakeVPNHelper helper(reporter);
    ManualScheduler scheduler;
    HVKeyManager keys(helper, settings, secrets, scheduler);

    // No private key: nothing, even though every other field is set.
    EXPECT_EQ(sample().wireguardConfiguration(keys, settings), std::nullopt);

    secrets.set(HVKeyManager::privateKeyKey, clientKey);
    EXPECT_TRUE(sample().wireguardConfiguration(keys, settings)->ends_with(":2049\n"));
    // The keepalive line follows the HVKeepAliveOnSleep setting, read each time the text is
    // rendered.
    settings.set("HVKeepAliveOnSleep", true);
    EXPECT_TRUE(sample().wireguardConfiguration(keys, settings)->ends_with("PersistentKeepalive = 25\n"));
}

TEST(HVTunnelConfiguration, PicksTheDnsServerOfTheFilteringChoice) {
    TempDir dir;
    SettingsStore settings(dir.path / "settings.json");
    auto config = sample();
    config.dnsServers = {{"default", "10.0.0.1"},
                         {"ad_blocking", "10.0.0.2"},
                         {"malware_blocking", "10.0.0.3"},
                         {"ad_malware_blocking", "10.0.0.4"}};
    // Choices map to profiles: off to default, ads to ad_blocking, malware to malware_blocking,
    // both to ad_malware_blocking. A missing, empty, unknown or wrongly cased choice uses default.
    const struct {
        std::optional<std::string> choice;
        std::string server;
    } cases[] = {
        {std::nullopt, "10.0.0.1"}, {"off", "10.0.0.1"},     {"ads", "10.0.0.2"},
        {"malware", "10.0.0.3"},    {"both", "10.0.0.4"},    {"Off", "10.0.0.1"}, // case matters
        {"", "10.0.0.1"},           {"unknown", "10.0.0.1"},
    };
    for (const auto& c : cases) {
        if (c.choice) {
            settings.set("HVVPNPlusSettings", *c.choice);
        } else {
            settings.remove("HVVPNPlusSettings");
        }
        EXPECT_EQ(config.dnsServerIp(settings), c.server) << c.choice.value_or("(missing)");
    }
    // A choice of a wrong kind counts as missing.
    settings.set("HVVPNPlusSettings", true);
    EXPECT_EQ(config.dnsServerIp(settings), "10.0.0.1");

    // No second lookup under "default" when the chosen profile is missing.
    config.dnsServers.erase("ad_malware_blocking");
    settings.set("HVVPNPlusSettings", "both");
    // With "both" chosen but its profile missing, the result is nothing rather than the default
    // server.
    EXPECT_EQ(config.dnsServerIp(settings), std::nullopt);
}

TEST(HVTunnelConfiguration, RefusesValuesThatWouldChangeTheConfigurationText) {
    // Each case breaks one field: a newline that would add lines, a bad length or prefix, a
    // network instead of one host, a host name for the endpoint, an empty range, a port outside 1
    // to 65535, or a DNS value with extra text.
    const struct {
        const char* field;
        void (*change)(HVTunnelConfiguration&);
    } cases[] = {
        {"publicKey", [](HVTunnelConfiguration& c) { c.publicKey = serverKey + "\nPostUp = touch /tmp/x"; }},
        {"publicKey", [](HVTunnelConfiguration& c) { c.publicKey = "short="; }},
        {"address", [](HVTunnelConfiguration& c) { c.address = "10.8.0.7/32\nDNS = 1.1.1.1"; }},
        {"address", [](HVTunnelConfiguration& c) { c.address = "10.8.0.7/33"; }},
        // The tunnel's own address names one host, not a range to route onto the link.
        {"address", [](HVTunnelConfiguration& c) { c.address = "0.0.0.0/0"; }},
        {"address", [](HVTunnelConfiguration& c) { c.address = "10.8.0.0/24"; }},
        {"address", [](HVTunnelConfiguration& c) { c.address = "fd00::7/64"; }},
        {"endpoint", [](HVTunnelConfiguration& c) { c.endpoint = "vpn.example.com"; }},
        {"allowedIPs", [](HVTunnelConfiguration& c) { c.allowedIPs = "0.0.0.0/0, ::/0\n[Peer]"; }},
        {"allowedIPs", [](HVTunnelConfiguration& c) { c.allowedIPs = ""; }},
        {"port", [](HVTunnelConfiguration& c) { c.port = 0; }},
        {"port", [](HVTunnelConfiguration& c) { c.port = 65536; }},
        {"dnsServers", [](HVTunnelConfiguration& c) { c.dnsServers["default"] = "1.1.1.1;reboot"; }},
    };
    EXPECT_EQ(sample().invalidField(), std::nullopt);
    auto twoRanges = sample();
    twoRanges.allowedIPs = "0.0.0.0/0, ::/0";
    EXPECT_EQ(twoRanges.invalidField(), std::nullopt);
    // A bare host, or a host with /32 or /128, counts as one host and is accepted.
    for (const char* host : {"10.8.0.7", "10.8.0.7/32", "fd00::7/128", "fd00::7"}) {
        auto config = sample();
        config.address = host;
        EXPECT_EQ(config.invalidField(), std::nullopt) << host;
    }
    for (const auto& c : cases) {
        auto config = sample();
        c.change(config);
        // The field first, then why ("address (10.8.0.0/24 is a network, not one host)").
        EXPECT_EQ(config.invalidField().value_or("").rfind(std::string(c.field) + " (", 0), 0u)
            << config.invalidField().value_or("accepted");
        // Rendering refuses the same configurations that invalidField reports.
        EXPECT_EQ(config.wireguardConfiguration(clientKey, false), std::nullopt) << c.field;
    }
    // The private key is checked too.
    EXPECT_EQ(sample().wireguardConfiguration(clientKey + "\nPostUp = id", false), std::nullopt);
}

TEST(HVTunnelConfiguration, PlaceholderAndPortList) {
    // The default-constructed placeholder passes validation.
    const HVTunnelConfiguration placeholder;
    EXPECT_EQ(placeholder.invalidField(), std::nullopt);
    EXPECT_EQ(placeholder.address, "10.0.15.110/32");
    EXPECT_EQ(placeholder.port, 51820);
    EXPECT_EQ(placeholder.dnsServers.at("ad_malware_blocking"), "172.16.0.4");
    EXPECT_EQ(HVTunnelConfiguration::defaultPorts(),
              (std::vector<int>{51820, 1194, 2049, 2050, 30587, 41893, 48574, 58237}));
}

} // namespace
} // namespace hv
