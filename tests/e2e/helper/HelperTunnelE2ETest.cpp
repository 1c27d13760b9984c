// HalvernHelper over a real WireGuard tunnel (wireguard-go) between two network namespaces, the
// client side in its own network and mount namespaces (see HelperTunnelPair).
#include "HelperTunnelPair.h"
#include "common/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::e2e;

namespace {

// Whether the machine's own tunnel folders exist and what they hold: a test neither creates, fills
// nor empties them (a machine with Halvern installed keeps its real configuration and backup there).
std::string machineFolders() {
    std::string state;
    for (const char* folder : {"/etc/halvern", "/var/lib/halvern"}) {
        std::error_code ec;
        state += std::string(folder) + (fs::exists(folder, ec) ? ":" : " absent");
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            state += " " + entry.path().filename().string();
        }
        state += "\n";
    }
    return state;
}

class HelperTunnelE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = HelperTunnelPair::unavailable()) {
            GTEST_SKIP() << *why;
        }
        hostResolver_ = readFile("/etc/resolv.conf");
        hostFolders_ = machineFolders();
        std::string failure;
        ASSERT_TRUE(pair_.start(failure)) << failure;
    }

    void TearDown() override {
        pair_.stop();
        if (!hostResolver_.empty()) {
            EXPECT_EQ(readFile("/etc/resolv.conf"), hostResolver_) << "the machine's resolver changed";
            EXPECT_EQ(machineFolders(), hostFolders_) << "the machine's own tunnel folders changed";
        }
    }

    HelperTunnelPair pair_;
    std::string hostResolver_;
    std::string hostFolders_;
};

TEST_F(HelperTunnelE2ETest, UpStatisticsDnsDown) {
    const auto& client = pair_.client();
    auto up = pair_.helper({"up", "-"}, base64Encode(pair_.clientConfig()));
    ASSERT_EQ(up.exitStatus, 0) << up.output;
    EXPECT_EQ(readFile(client.inside("/var/run/wireguard/hv0.name")), "hv0\n");
    EXPECT_EQ(readFile(client.inside("/etc/halvern/hv0.conf")), pair_.clientConfig());

    auto ping = client.run({"ping", "-c", "5", "-i", "0.2", "-W", "3", "10.77.0.1"});
    EXPECT_EQ(ping.exitStatus, 0) << ping.output;

    auto statistics = pair_.helper({"statistics"});
    ASSERT_EQ(statistics.exitStatus, 0);
    auto json = nlohmann::json::parse(statistics.output, nullptr, false);
    ASSERT_TRUE(json.is_object()) << statistics.output;
    EXPECT_GT(json.value("handshake_timestamp", 0), 0) << statistics.output;
    EXPECT_GT(json.value("rx_bytes", 0), 0) << statistics.output;
    EXPECT_GT(json.value("tx_bytes", 0), 0) << statistics.output;

    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.53"}).exitStatus, 0);
    EXPECT_EQ(readFile(pair_.resolvConf()), "nameserver 10.77.0.53\n");
    // A second setting keeps the first backup: down must bring back the namespace's own resolver.
    ASSERT_EQ(pair_.helper({"dnssetup", "10.77.0.54"}).exitStatus, 0);
    EXPECT_EQ(readFile(pair_.resolvConf()), "nameserver 10.77.0.54\n");

    auto down = pair_.helper({"down"});
    EXPECT_EQ(down.exitStatus, 0) << down.output;
    EXPECT_EQ(readFile(pair_.resolvConf()), HelperTunnelPair::kOriginalResolver);
    EXPECT_FALSE(fs::exists(client.inside("/var/run/wireguard/hv0.name")));
    EXPECT_FALSE(fs::exists(client.inside("/etc/halvern/hv0.conf"))) << "the private key stayed";
    EXPECT_NE(client.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0);

    // Nothing up: there are no statistics to give, and the caller hears it is a failure.
    auto none = pair_.helper({"statistics"});
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_EQ(none.output, "");
}

TEST_F(HelperTunnelE2ETest, GenkeyGivesAPairThatWgConfirms) {
    auto result = pair_.helper({"genkey"});
    ASSERT_EQ(result.exitStatus, 0);
    std::string text = result.output;
    std::erase(text, '\n'); // as the application reads it
    auto json = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(json.is_object()) << result.output;
    std::string privateKey = json.value("privateKey", "");
    std::string publicKey = json.value("publicKey", "");
    ASSERT_EQ(privateKey.size(), 44u);
    EXPECT_EQ(sys({"wg", "pubkey"}, privateKey + "\n").output, publicKey + "\n");
    // No key files are left where the old form put them.
    EXPECT_FALSE(fs::exists(pair_.client().inside("/tmp/hv.priv")));
    EXPECT_FALSE(fs::exists(pair_.client().inside("/tmp/hv.pub")));
}

} // namespace
