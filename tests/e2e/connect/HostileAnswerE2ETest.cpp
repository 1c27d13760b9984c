// A hostile service answer while connected, end to end through a real tunnel: the application must
// neither end nor leave the tunnel up with nothing watching it.
#include "ClientNamespaceTest.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using nlohmann::json;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

class HostileAnswerE2E : public SignedInClientTest {
protected:
    // The address queries the service has answered so far, oldest first.
    json addressQueries() const {
        return net.admin("GET", "/admin/requests?operation=currentIp")["requests"];
    }
};

// About 400 kB of lists nested 200,000 deep ended the application on its stack while connected: the
// tunnel and the VPN's resolver stayed up with no watchdog. Now each such answer is a failed query
// like any other, the watchdog goes on asking, and it still rebuilds a tunnel that broke afterwards.
TEST_F(HostileAnswerE2E, AnAnswerNestedTooDeeplyLeavesTheTunnelWatched) {
    driver->send("choose CA");
    driver->send("connect");
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();

    constexpr std::size_t depth = 200000;
    const std::string nested =
        "{\"data\":{\"currentIp\":" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    net.admin("DELETE", "/admin/requests");
    net.admin("POST", "/admin/faults",
              {{"operation", "currentIp"}, {"times", 3}, {"kind", "body"}, {"body", nested}});
    // Three hostile answers, then an ordinary one: the watchdog asked again after each.
    std::size_t hostile = 0, afterwards = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    do {
        std::this_thread::sleep_for(200ms);
        hostile = afterwards = 0;
        for (const auto& request : addressQueries()) {
            if (!request["fault"].is_null())
                ++hostile;
            else if (hostile == 3)
                ++afterwards;
        }
    } while (afterwards == 0 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(hostile, 3u) << addressQueries().dump();
    ASSERT_GE(afterwards, 1u) << "the watchdog stopped asking after the hostile answers";
    EXPECT_EQ(driver->waitForExit(0s), std::nullopt) << "the application ended";
    const auto change =
        driver->waitFor([](const json& e) { return e["event"] == "status" || e["event"] == "alert"; }, 1s);
    EXPECT_FALSE(change) << "a fresh tunnel did not stay up: " << change->dump();

    // Still watching: a tunnel whose interface vanished is rebuilt.
    ASSERT_EQ(keeper.run({"ip", "link", "delete", "dev", "hv0"}).exitStatus, 0);
    ASSERT_TRUE(driver->waitForEvent("status", "waiting", 30s)) << "nothing watched the tunnel";
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();

    driver->send("disconnect");
    ASSERT_TRUE(driver->waitForEvent("disconnected", "", 60s));
    EXPECT_FALSE(tunnelLeftBehind());
    EXPECT_EQ(resolver(), originalResolver);
}

} // namespace
} // namespace hv::e2e
