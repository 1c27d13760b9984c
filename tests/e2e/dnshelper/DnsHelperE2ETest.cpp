// HalvernDNSHelper cleaning up after a client that died with its tunnel up: a real WireGuard tunnel
// (wireguard-go) between two network namespaces, the client side in its own network and mount
// namespaces (see HelperTunnelPair).
#include "HelperTunnelPair.h"
#include "common/Base64.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

class DnsHelperE2ETest : public ::testing::TestWithParam<bool> {};

// What a client leaves behind when it is killed while connected: the tunnel up (or, with the
// parameter, already dead underneath it), the resolver set for the tunnel, and its IPv6 reset script.
TEST_P(DnsHelperE2ETest, CleansUpAfterAClientThatDied) {
    const bool tunnelDied = GetParam();
    if (auto why = HelperTunnelPair::unavailable()) {
        GTEST_SKIP() << *why;
    }
    const std::string hostResolver = readFile("/etc/resolv.conf");
    HelperTunnelPair pair;
    std::string failure;
    ASSERT_TRUE(pair.start(failure)) << failure;
    const auto& client = pair.client();

    auto up = pair.helper({"up", "-"}, base64Encode(pair.clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    ASSERT_EQ(pair.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    ASSERT_EQ(readFile(pair.resolvConf()), "nameserver 10.77.0.53\n");
    if (tunnelDied) {
        ASSERT_EQ(client.run({"ip", "link", "delete", "dev", "hv0"}).exitStatus, 0);
    }
    const fs::path home = pair.folder() / "home";
    const fs::path script = home / ".local/share/Halvern/reset_ipv6.sh";
    const fs::path marker = pair.folder() / "ipv6-restored";
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "echo restored > '" << marker.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);

    HVShellOptions options = systemOptions();
    options.environment = {{"HOME", home.string()}};
    auto cleanup = client.run({HALVERN_BINARY_DIR "/libexec/halvern/HalvernDNSHelper"}, options);
    EXPECT_TRUE(cleanup.exited);
    EXPECT_EQ(cleanup.exitStatus, 0) << cleanup.output;

    EXPECT_EQ(readFile(pair.resolvConf()), HelperTunnelPair::kOriginalResolver);
    EXPECT_FALSE(fs::exists(client.inside("/var/run/wireguard/hv0.name")));
    EXPECT_FALSE(fs::exists(client.inside("/etc/halvern/hv0.conf"))) << "the private key stayed";
    EXPECT_NE(client.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0);
    // The full tunnel's policy rules and firewall table go with it.
    for (const char* family : {"-4", "-6"}) {
        const std::string rules = client.run({"ip", family, "rule", "show"}).output;
        EXPECT_EQ(rules.find("lookup 51820"), std::string::npos) << rules;
        EXPECT_EQ(rules.find("suppress_prefixlength"), std::string::npos) << rules;
    }
    EXPECT_EQ(client.run({"nft", "list", "tables"}).output.find("wg-quick-hv0"), std::string::npos);
    EXPECT_EQ(readFile(marker), "restored\n");
    EXPECT_FALSE(fs::exists(script));

    // Nothing left behind: a second run has nothing to do.
    auto again = client.run({HALVERN_BINARY_DIR "/libexec/halvern/HalvernDNSHelper"}, options);
    EXPECT_EQ(again.exitStatus, 0);

    pair.stop();
    EXPECT_EQ(readFile("/etc/resolv.conf"), hostResolver) << "the machine's resolver changed";
}

INSTANTIATE_TEST_SUITE_P(Tunnel, DnsHelperE2ETest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AlreadyDead" : "StillUp"; });

} // namespace
