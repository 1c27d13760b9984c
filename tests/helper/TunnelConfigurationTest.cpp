// The tunnel's reading of its configuration, its prefixes and its table record: what wg-quick
// accepts and routes, and what it refuses before any step runs.
#include "tools/helper/wgquick/TunnelConfiguration.h"

#include "common/IpPrefix.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace hv::wgquick;
using hv::IpPrefix;

// Serves as the interface's private key and, in the first test, also as the second peer's public
// key; the refusal test checks that no error message contains it.
const std::string kKey = "YK6sw9goRGl9kJEX46ttPireWV+WvAohQ4juu2XfjWY=";
const std::string kPeerKey = "1v4hQd8swDfQVh6rt2HkiMnI4kBWQaAerzRpFHWOCTA=";

std::string texts(const std::vector<IpPrefix>& prefixes) {
    std::string text;
    for (const auto& prefix : prefixes) {
        text += (text.empty() ? "" : " ") + prefix.text();
    }
    return text;
}

TEST(TunnelConfigurationTest, ReadsWhatWgReadsInAnySpellingAndRoutesLongestFirst) {
    // Section and setting names come in mixed case, indented by a tab, with a trailing # comment
    // and uneven spaces around commas; all of them must read the same as the canonical spelling.
    const auto config =
        TunnelConfiguration::parse("[interface] # ours\n\tprivatekey=" + kKey +
                                       "\nADDRESS = 10.77.0.2/24 ,fd77::2, fe80::77/64\n"
                                       "[PEER]\npublickey = " +
                                       kPeerKey +
                                       "\nallowedips = 0.0.0.0/0, 10.99.7.9/24, ::/0,10.99.0.0/16\n"
                                       "endpoint = [2001:db8::9]:51820\npersistentkeepalive = off\n"
                                       "[Peer]\nPublicKey = " +
                                       kKey +
                                       "\nAllowedIPs = 10.99.7.0/24, fd99::1/64\n"
                                       "Endpoint = 192.0.2.1:1\nPersistentKeepalive = 25\n",
                                   "hv0.conf");
    ASSERT_TRUE(config.privateKey);
    // A 44-character base64 WireGuard key decodes to 32 bytes.
    EXPECT_EQ(config.privateKey->size(), 32u);
    // Addresses stay as written (the kernel keeps the host part); allowed IPs are networks.
    EXPECT_EQ(texts(config.addresses), "10.77.0.2/24 fd77::2/128 fe80::77/64");
    ASSERT_EQ(config.peers.size(), 2u);
    EXPECT_EQ(texts(config.peers[0].allowedIps), "0.0.0.0/0 10.99.7.0/24 ::/0 10.99.0.0/16");
    EXPECT_EQ(config.peers[0].endpoint->addressText(), "2001:db8::9");
    EXPECT_EQ(config.peers[0].endpointPort, 51820);
    // The word "off" reads as a keepalive of 0.
    EXPECT_EQ(config.peers[0].persistentKeepalive, 0);
    EXPECT_EQ(config.peers[1].persistentKeepalive, 25);
    EXPECT_TRUE(config.routesAll(AF_INET));
    EXPECT_TRUE(config.routesAll(AF_INET6));
    // One route per network however many peers allow it; ::/0 before 0.0.0.0/0.
    EXPECT_EQ(texts(config.routes()), "fd99::/64 10.99.7.0/24 10.99.0.0/16 ::/0 0.0.0.0/0");
}

TEST(TunnelConfigurationTest, RefusesWhatItWouldNotBringUpWithoutShowingAValue) {
    const std::string interface = "[Interface]\nPrivateKey = " + kKey + "\nAddress = 10.77.0.2/32\n";
    const std::string peer = "[Peer]\nPublicKey = " + kPeerKey + "\nAllowedIPs = 0.0.0.0/0\n";
    // Each message is a substring the error must contain. When the key itself is used as a setting
    // name, the error reports it only as "setting", and a setting placed before any section
    // reports "no section".
    const struct {
        std::string config;
        std::string message;
    } cases[] = {
        {interface + "DNS = 10.77.0.53\n" + peer, "unsupported setting dns in [interface]"},
        {interface + "PostUp = touch /x\n" + peer, "unsupported setting postup in [interface]"},
        {interface + kKey + " = 1\n" + peer, "unsupported setting setting in [interface]"},
        {"ListenPort = 4000\n" + interface, "unsupported setting listenport in no section"},
        {interface + "[Wat]\n", "unsupported section [Wat]"},
        {interface + "garbage\n", "not a setting in hv0.conf"},
        {peer, "no [Interface] in hv0.conf"},
        {interface + "[Peer]\nAllowedIPs = 0.0.0.0/0\n", "a [Peer] without PublicKey in hv0.conf"},
        {"[Interface]\nPrivateKey = " + kKey.substr(4) + "AAAA\n", "PrivateKey is not a WireGuard key"},
        {interface + "[Peer]\nPublicKey = AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA!!!=\n",
         "PublicKey is not a"},
        {interface.substr(0, interface.size() - 3) + "33\n", "Address is not a list of IP addresses"},
        {interface + "Address = 10.77.0.2/\n", "Address is not"},
        {interface + peer + "AllowedIPs = 10.0.0.0/8;true\n", "AllowedIPs is not a list of IP networks"},
        {interface + peer + "Endpoint = vpn.example.org:51820\n", "Endpoint is not an IP address and port"},
        {interface + peer + "Endpoint = 2001:db8::9:51820\n", "Endpoint is not"},
        {interface + peer + "Endpoint = [192.0.2.1]:51820\n", "Endpoint is not"},
        {interface + peer + "Endpoint = 192.0.2.1:0\n", "Endpoint is not"},
        {interface + peer + "Endpoint = 192.0.2.1:65536\n", "Endpoint is not"},
        {interface + peer + "Endpoint = 192.0.2.1/32:51820\n", "Endpoint is not"},
        {interface + peer + "PersistentKeepalive = 65536\n", "PersistentKeepalive is not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        try {
            TunnelConfiguration::parse(c.config, "hv0.conf");
            // ADD_FAILURE records the failure and moves on, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ConfigurationError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            // Neither the whole key nor its 40-character tail may appear in the message, including
            // the case where that tail, padded to key length, was the rejected value.
            EXPECT_EQ(message.find(kKey), std::string::npos) << message;
            EXPECT_EQ(message.find(kKey.substr(4)), std::string::npos) << message;
        }
    }
}

TEST(IpPrefixTest, NetworksAndCoverage) {
    const struct {
        const char* outer;
        const char* inner;
        bool covers;
    } cases[] = {
        {"10.77.0.2/24", "10.77.0.0/24", true},  {"10.77.0.0/24", "10.77.0.128/25", true},
        {"10.77.0.0/24", "10.77.0.0/23", false}, {"10.77.0.0/24", "10.78.0.0/24", false},
        {"0.0.0.0/0", "192.0.2.1", true},        {"fd77::2/64", "fd77::/64", true},
        {"fd77::/64", "fd77:0:0:1::/64", false}, {"::/0", "10.0.0.0/8", false},
        {"10.77.0.0/21", "10.77.7.0/24", true},  {"10.77.0.0/21", "10.77.8.0/24", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.outer) + " " + c.inner);
        auto outer = IpPrefix::parse(c.outer);
        auto inner = IpPrefix::parse(c.inner);
        ASSERT_TRUE(outer && inner);
        EXPECT_EQ(outer->covers(*inner), c.covers);
    }
    EXPECT_EQ(IpPrefix::parse("10.99.7.9/21")->network().text(), "10.99.0.0/21");
    // /113 keeps 112 bits plus the top bit of the last 16-bit group, and 2 has that bit clear, so
    // the group becomes 0.
    EXPECT_EQ(IpPrefix::parse("fd99::1:2/113")->network().text(), "fd99::1:0/113");
    // Refused inputs: a length beyond the family's maximum, a signed length, a length with leading
    // zeros, an empty string, a missing address, a hostname and a second slash.
    for (const char* bad : {"10.0.0.1/33", "fd::/129", "10.0.0.1/-1", "10.0.0.1/+8", "10.0.0.1/0008", "",
                            "/8", "example.org/8", "10.0.0.1/8/8"}) {
        EXPECT_FALSE(IpPrefix::parse(bad)) << bad;
    }
}

// What `down` reads back to undo a full tunnel after its interface died: a damaged record is no table.
TEST(TunnelFilesTest, TheTableRecordReadsBackOnlyWhole) {
    const std::string folder = ::testing::TempDir();
    TunnelFiles files("hv0");
    // The record is pointed into the test's temp folder, so the real run folder is never touched.
    files.table = folder + "/hv0.table";
    // The first line holds the table number, then families: 4, and either 6 or -6. Each later line
    // holds a family and two rule priorities. A record that is accepted reads back in canonical
    // form: a final newline is added and the rule lines are sorted 4 before 6. Any stray token, a
    // joined "46", both 6 and -6, a bare "-", a leading space, table 0, a table too large, a
    // missing or extra priority, family 5 or a negative priority rejects the whole record.
    const struct {
        std::string text;
        std::optional<std::string> reread;
    } cases[] = {
        {"51820 4 6\n", "51820 4 6\n"},
        {"51821 6", "51821 6\n"},
        {"51820\n", "51820\n"},
        {"51820 4 6 x\n", std::nullopt},
        {"51820 46\n", std::nullopt},
        // IPv6 blocked in the table, not routed through it: never both.
        {"51820 4 -6\n6 32765 32764\n", "51820 4 -6\n6 32765 32764\n"},
        {"51820 4 6 -6\n", std::nullopt},
        {"51820 4 -\n", std::nullopt},
        {" 51820\n", std::nullopt},
        {"0 4\n", std::nullopt},
        {"99999999999 4\n", std::nullopt},
        {"", std::nullopt},
        // The priorities of the policy rules `up` added, per family.
        {"51820 4 6\n6 32765 32764\n4 32765 32764\n", "51820 4 6\n4 32765 32764\n6 32765 32764\n"},
        {"51820 4\n4 32765\n", std::nullopt},
        {"51820 4\n5 32765 32764\n", std::nullopt},
        {"51820 4\n4 32765 32764 1\n", std::nullopt},
        {"51820 4\n4 -1 32764\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeStateFile(files.table, c.text, 0600);
        auto state = files.readTable();
        EXPECT_EQ(state ? std::optional(TunnelFiles::tableText(*state)) : std::nullopt, c.reread);
    }
    removeStateFile(files.table);
    // With the file gone, readTable returns no state instead of failing.
    EXPECT_FALSE(files.readTable());
    // A record that is there but cannot be read is no "no record": `down` would leave the rules.
    std::filesystem::create_directory(files.table);
    // A directory in the record's place cannot be read, so readTable must throw rather than report
    // that no record exists.
    EXPECT_THROW(files.readTable(), StepFailure);
    std::filesystem::remove(files.table);
}

} // namespace
