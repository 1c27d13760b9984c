// The control panel's views follow a real connection: the coordinator, the VPN core and the views (in
// the panel driver) inside the client's namespaces, against halvern-service in WireGuard mode, with
// the real HalvernHelper, wg-quick and wireguard-go.
#include "ClientNamespaceTest.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

class PanelE2E : public SignedInClientTest {
protected:
    PanelE2E() : SignedInClientTest(PANEL_DRIVER_PATH) {}

    std::optional<json> panelAfter(const std::string& cause, std::chrono::seconds bound) {
        return driver->waitFor([&](const json& e) { return e["event"] == "panel" && e["cause"] == cause; },
                               bound);
    }
};

TEST_F(PanelE2E, TheViewsFollowAConnectionAndItsEnd) {
    driver->send("choose CA Canada");
    driver->send("connect");

    const auto connecting = panelAfter("activating", 60s);
    ASSERT_TRUE(connecting) << driver->describeEvents();
    EXPECT_EQ((*connecting)["card"], "Connecting...");
    EXPECT_EQ((*connecting)["encryption"], "Establishing encrypted tunnel...");
    EXPECT_EQ((*connecting)["badge"], "Exposed");
    EXPECT_EQ((*connecting)["locationEnabled"], false);

    const auto connected = panelAfter("active", 120s);
    ASSERT_TRUE(connected) << driver->describeEvents();
    EXPECT_EQ((*connected)["connection"], "Connected");
    EXPECT_EQ((*connected)["encryption"], "Your internet traffic is encrypted");
    EXPECT_EQ((*connected)["card"], "Connected");
    EXPECT_EQ((*connected)["badge"], "Protected");
    EXPECT_EQ((*connected)["location"], "Canada");
    EXPECT_EQ((*connected)["locationEnabled"], true);

    // The coordinator looks the address up again once connected: the card names the chosen location
    // and the service's own network, with the address the service sees through the tunnel.
    const auto through = driver->waitFor(
        [](const json& e) { return e["event"] == "panel" && e["cause"] == "address" && e["ip"] != ""; }, 60s);
    ASSERT_TRUE(through) << driver->describeEvents();
    EXPECT_EQ((*through)["isp"], "Halvern Networks");
    EXPECT_EQ((*through)["cardLocation"], "Canada");

    driver->send("disconnect");
    const auto disconnected = panelAfter("inactive", 60s);
    ASSERT_TRUE(disconnected) << driver->describeEvents();
    EXPECT_EQ((*disconnected)["connection"], "Not Connected");
    EXPECT_EQ((*disconnected)["encryption"], "Your internet traffic is exposed");
    EXPECT_EQ((*disconnected)["card"], "Not Connected");
    EXPECT_EQ((*disconnected)["badge"], "Exposed");
    EXPECT_EQ((*disconnected)["locationEnabled"], true);
}

// A cancel while the tunnel is being validated: the card and the button say so, and once the tunnel
// is down the connect button comes to rest with nothing left spinning.
TEST_F(PanelE2E, ACancelledConnectionComesToRest) {
    net.setServerDead("ca-on-1", true); // validation would otherwise end within seconds
    driver->send("choose CA Canada");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("stage", "validating", 60s)) << driver->describeEvents();
    driver->send("cancel");

    const auto cancelling = panelAfter("deactivating", 30s);
    ASSERT_TRUE(cancelling) << driver->describeEvents();
    EXPECT_EQ((*cancelling)["connection"], "Disconnecting...");
    EXPECT_EQ((*cancelling)["card"], "Disconnecting...");
    EXPECT_EQ((*cancelling)["locationEnabled"], false);

    const auto down = panelAfter("inactive", 60s);
    ASSERT_TRUE(down) << driver->describeEvents();
    EXPECT_EQ((*down)["connection"], "Not Connected");
    EXPECT_EQ((*down)["badge"], "Exposed");
    EXPECT_EQ((*down)["locationEnabled"], true);

    // The last animation plays out by itself; then nothing plays, and no loader loops underneath.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::optional<json> now;
    do {
        driver->send("panel");
        now = panelAfter("asked", 10s);
        ASSERT_TRUE(now) << driver->describeEvents();
    } while (!(*now)["playing"].empty() && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ((*now)["playing"], json::array()) << now->dump();
    EXPECT_EQ((*now)["connection"], "Not Connected");
}

} // namespace
} // namespace hv::e2e
