// Each value of a tunnel's configuration through the three places that read one: the application's
// check of what the service grants, HalvernHelper's checker of what a caller hands it, and the tunnel
// verbs that bring the link up. One table: a value one of them takes and another refuses, or refuses
// for another reason, is the fault this catches.
#include "tools/helper/WireguardConfigChecker.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"
#include "vpn/HVTunnelConfiguration.h"

#include <gtest/gtest.h>

namespace {

using hv::HVTunnelConfiguration;
using hv::WireguardConfigChecker;
using hv::wgquick::ConfigurationError;
using hv::wgquick::TunnelConfiguration;

const std::string kPrivate = "YK6sw9goRGl9kJEX46ttPireWV+WvAohQ4juu2XfjWY=";
const std::string kPublic = "1v4hQd8swDfQVh6rt2HkiMnI4kBWQaAerzRpFHWOCTA=";

enum class Field { PublicKey, Address, AllowedIPs, Endpoint, Keepalive };

struct Row {
    Field field;
    std::string text;
    bool accepted;
    std::string reason; // a part of every refusal's text
    // An interface address the verbs take as wg-quick takes it (any prefix, any kind): only
    // HalvernHelper's checker and the application hold the tunnel to usable single hosts.
    bool verbsTake = false;
};

const char* settingName(Field field) {
    switch (field) {
    case Field::PublicKey:
        return "PublicKey";
    case Field::Address:
        return "Address";
    case Field::AllowedIPs:
        return "AllowedIPs";
    case Field::Endpoint:
        return "Endpoint";
    case Field::Keepalive:
        return "PersistentKeepalive";
    }
    return "";
}

// The application's configuration text with the one value in place.
std::string configWith(const Row& row) {
    auto line = [&](Field field, const std::string& usual) {
        return std::string(settingName(field)) + " = " + (row.field == field ? row.text : usual) + "\n";
    };
    return "[Interface]\nPrivateKey = " + kPrivate + "\n" + line(Field::Address, "10.0.15.110/32") +
           "\n[Peer]\n" + line(Field::PublicKey, kPublic) + line(Field::AllowedIPs, "0.0.0.0/0") +
           line(Field::Endpoint, "198.51.100.7:51820") + line(Field::Keepalive, "25");
}

// What each front says: nothing when it takes the value, else its refusal's text.
using Outcome = std::optional<std::string>;

Outcome checker(const Row& row) {
    const auto verdict = WireguardConfigChecker::check(configWith(row));
    return verdict ? Outcome() : verdict.reason;
}

Outcome verbs(const Row& row) {
    try {
        TunnelConfiguration::parse(configWith(row), "hv0.conf");
        return std::nullopt;
    } catch (const ConfigurationError& e) {
        return e.what();
    }
}

// The application has the values the service grants as text; its endpoint is a host without port
// and it writes the keep-alive itself, so those rows are not its to read.
std::optional<Outcome> app(const Row& row) {
    HVTunnelConfiguration config;
    switch (row.field) {
    case Field::PublicKey:
        config.publicKey = row.text;
        break;
    case Field::Address:
        config.address = row.text;
        break;
    case Field::AllowedIPs:
        config.allowedIPs = row.text;
        break;
    default:
        return std::nullopt;
    }
    return config.invalidField();
}

TEST(ConfigurationValuesTest, EachValueIsReadAlikeByTheAppTheCheckerAndTheVerbs) {
    // The last digit of a 32-byte key carries four bits: this spelling sets the two it has not, a
    // second text for the bytes of kPublic.
    std::string nonCanonical = kPublic;
    nonCanonical[42] = 'B';
    const std::string notAKey = "not a WireGuard key";
    const std::string notAnAddress = "not an IP address";
    const std::vector<Row> rows = {
        {Field::PublicKey, kPublic, true, ""},
        {Field::PublicKey, nonCanonical, false, notAKey},
        {Field::PublicKey, kPublic.substr(0, 43), false, notAKey},
        {Field::PublicKey, std::string(44, 'A'), false, notAKey},
        {Field::PublicKey, "$(id)" + kPublic.substr(5), false, notAKey},

        {Field::Address, "10.0.0.2", true, ""},
        {Field::Address, "10.0.0.2/32, fd00::2/128", true, ""},
        {Field::Address, "127.0.0.1", false, "127.0.0.1 is a loopback address", true},
        {Field::Address, "10.66.0.2, 127.0.0.53/32", false, "127.0.0.53 is a loopback address", true},
        {Field::Address, "::1", false, "::1 is a loopback address", true},
        {Field::Address, "0.0.0.0", false, "0.0.0.0 is the unspecified address", true},
        {Field::Address, "::/128", false, ":: is the unspecified address", true},
        {Field::Address, "255.255.255.255", false, "255.255.255.255 is the broadcast address", true},
        {Field::Address, "224.0.0.251", false, "224.0.0.251 is a multicast address", true},
        {Field::Address, "ff02::fb", false, "ff02::fb is a multicast address", true},
        {Field::Address, "169.254.9.9/32", false, "169.254.9.9 is a link-local address", true},
        {Field::Address, "fe80::77", false, "fe80::77 is a link-local address", true},
        {Field::Address, "10.0.0.2/24", false, "10.0.0.2/24 is a network, not one host", true},
        {Field::Address, "10.0.0.2/33", false, "not a prefix length of IPv4"},
        {Field::Address, "10.0.0.2,,10.0.0.3", false, "an empty item in the list"},
        {Field::Address, "10.0.0.2 10.0.0.3", false, notAnAddress},
        {Field::Address, "vpn.example.org", false, notAnAddress},

        {Field::AllowedIPs, "0.0.0.0/0, ::/0", true, ""},
        {Field::AllowedIPs, "10.0.0.0/8,fd00::/64", true, ""},
        {Field::AllowedIPs, "10.0.0.0/33", false, "not a prefix length of IPv4"},
        {Field::AllowedIPs, "::/129", false, "not a prefix length of IPv6"},
        {Field::AllowedIPs, "10.0.0.0/-1", false, "not a prefix length"},
        {Field::AllowedIPs, "10.0.0.0/8,,10.1.0.0/16", false, "an empty item in the list"},
        {Field::AllowedIPs, "10.0.0.0/8 10.1.0.0/16", false, "not a prefix length"},

        {Field::Endpoint, "192.0.2.1:51820", true, ""},
        {Field::Endpoint, "[2001:db8::1]:1", true, ""},
        {Field::Endpoint, "2001:db8::1:51820", false, "an IPv6 address without brackets"},
        {Field::Endpoint, "[192.0.2.1]:51820", false, "not an IP address and port"},
        {Field::Endpoint, "192.0.2.1/32:51820", false, "not an IP address and port"},
        {Field::Endpoint, "vpn.example.org:51820", false, "not an IP address and port"},
        {Field::Endpoint, "192.0.2.1", false, "not an IP address and port"},
        {Field::Endpoint, "192.0.2.1:0", false, "not a port (1-65535)"},
        {Field::Endpoint, "192.0.2.1:65536", false, "not a port (1-65535)"},
        {Field::Endpoint, "192.0.2.1:+1", false, "not a port (1-65535)"},

        {Field::Keepalive, "0", true, ""},
        {Field::Keepalive, "65535", true, ""},
        {Field::Keepalive, "off", true, ""},
        {Field::Keepalive, "65536", false, "not a number of seconds (0-65535)"},
        {Field::Keepalive, "-1", false, "not a number of seconds (0-65535)"},
        {Field::Keepalive, "25 ; id", false, "not a number of seconds (0-65535)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(settingName(row.field)) + " = " + row.text);
        auto expect = [&](const char* front, const Outcome& outcome, bool accepted) {
            SCOPED_TRACE(front);
            if (accepted) {
                EXPECT_EQ(outcome, std::nullopt);
                return;
            }
            ASSERT_TRUE(outcome) << "accepted";
            EXPECT_NE(outcome->find(row.reason), std::string::npos) << *outcome;
            // A refusal never repeats a key, wherever it was pasted.
            EXPECT_EQ(outcome->find(kPublic.substr(5, 30)), std::string::npos) << *outcome;
        };
        expect("HalvernHelper's checker", checker(row), row.accepted);
        expect("the tunnel verbs", verbs(row), row.accepted || row.verbsTake);
        if (const auto outcome = app(row)) {
            expect("the application", *outcome, row.accepted);
        }
    }
}

} // namespace
