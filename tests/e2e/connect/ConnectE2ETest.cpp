// Connecting end to end: the coordinator and the VPN core (in the connect driver) inside the client's
// namespaces, against halvern-service in WireGuard mode, with the real HalvernHelper, wg-quick and
// wireguard-go.
#include "ClientNamespaceTest.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

class ConnectE2E : public SignedInClientTest {
protected:
    fs::path ipv6Script() const { return home / ".local/share/Halvern/reset_ipv6.sh"; }
};

TEST_F(ConnectE2E, FailsOverWatchesTheTunnelAndRestoresEverythingOnDisconnect) {
    // Every server of the country starts dead; the one tried second comes alive once the order of
    // the candidates (the order the grants arrive in) is known.
    for (const char* id : {"us-ca-1", "us-ca-2", "us-ny-1"}) {
        net.setServerDead(id, true);
    }
    driver->send("filter ads");
    driver->send("choose US");
    driver->send("connect");
    const auto launching = driver->waitForEvent("stage", "launchingHelper", 60s);
    ASSERT_TRUE(launching) << driver->describeEvents();
    const auto candidates = (*launching)["candidates"].get<std::vector<std::string>>();
    ASSERT_EQ(candidates.size(), 3u);
    const std::string first = serverIdOf(candidates[0]);
    const std::string second = serverIdOf(candidates[1]);
    net.setServerDead(second, false);

    const auto active = driver->waitForEvent("status", "active", 120s);
    ASSERT_TRUE(active) << "no fail-over to the second server";
    EXPECT_EQ((*active)["endpoint"], candidates[1]);
    EXPECT_EQ(resolver(), "nameserver " + seedServer(second)["dns"]["ad_blocking"].get<std::string>() + "\n");
    EXPECT_TRUE(fs::exists(ipv6Script()));

    // The API now sees the client at its tunnel address.
    std::string tunnelIp;
    const json grants = net.admin("GET", "/admin/grants");
    for (const auto& g : grants["grants"]) {
        if (g["serverId"] == second) {
            tunnelIp = g["tunnelIp"].get<std::string>().substr(0, g["tunnelIp"].get<std::string>().find('/'));
        }
    }
    ASSERT_FALSE(tunnelIp.empty()) << grants.dump() << " " << second;
    driver->send("currentip");
    const auto ip = driver->waitForEvent("currentIp", "", 60s);
    ASSERT_TRUE(ip);
    EXPECT_EQ((*ip)["address"], tunnelIp);

    // The server stops answering: once its handshake is stale (older than 119 s), the fourth failed
    // address query makes the watchdog rebuild the tunnel from the first candidate, alive by then.
    net.setServerDead(second, true);
    ASSERT_TRUE(driver->waitForEvent("status", "waiting", 300s)) << "the watchdog did not reconnect";
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 60s));
    net.setServerDead(first, false);
    ASSERT_TRUE(driver->waitForEvent("status", "activating", 60s));
    const auto again = driver->waitForEvent("status", "active", 120s);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["endpoint"], candidates[0]);

    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("disconnected", "", 60s));
    EXPECT_EQ(driver->events().back()["event"], "disconnected");
    EXPECT_EQ(resolver(), originalResolver);
    EXPECT_FALSE(tunnelLeftBehind());
    EXPECT_FALSE(fs::exists(ipv6Script())) << "reset_ipv6.sh was not run and deleted";
    bool inactive = false;
    for (const auto& e : driver->events()) {
        inactive = e["event"] == "status" ? e["value"] == "inactive" : inactive;
    }
    EXPECT_TRUE(inactive);
}

// With its interface gone (wireguard-go killed, say) the address query still succeeds outside the
// tunnel; the tunnel used to stay "active" with traffic leaving unprotected.
TEST_F(ConnectE2E, AVanishedInterfaceIsRebuilt) {
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    ASSERT_EQ(keeper.run({"ip", "link", "delete", "dev", "hv0"}).exitStatus, 0);
    ASSERT_TRUE(driver->waitForEvent("status", "waiting", 30s)) << "the watchdog did not notice";
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();
    EXPECT_EQ(keeper.run({"ip", "link", "show", "dev", "hv0"}).exitStatus, 0);

    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("disconnected", "", 60s));
    EXPECT_FALSE(tunnelLeftBehind());
}

TEST_F(ConnectE2E, CancelWhileValidatingLeavesNothingBehind) {
    net.setServerDead("ca-on-1", true); // validation would otherwise end within seconds
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("stage", "validating", 60s)) << driver->describeEvents();
    driver->send("cancel");
    ASSERT_TRUE(driver->waitForEvent("status", "deactivating", 30s));
    ASSERT_TRUE(driver->waitForEvent("status", "inactive", 60s));
    EXPECT_FALSE(tunnelLeftBehind());
    EXPECT_EQ(resolver(), originalResolver);
    EXPECT_FALSE(fs::exists(ipv6Script()));
    // Nothing comes back up afterwards.
    EXPECT_FALSE(driver->waitForEvent("status", "active", 8s));
}

} // namespace
} // namespace hv::e2e
