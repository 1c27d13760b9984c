// The connection toggle, the cancel, the reconnect and the subscription-expired
// hand-off, on the fake HalvernHelper and the manual clock.
#include "AppTestWorld.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppTestWorld;
using testing::spinUntil;

struct RecordingDashboard : HVSubscriptionExpiredPresenter {
    void handleSubscriptionExpired(std::function<void()> completion) override {
        ++sheets;
        this->completion = std::move(completion);
    }
    bool isOnScreen() const override { return onScreen; }
    bool onScreen = true;
    int sheets = 0;
    std::function<void()> completion;
};

class HVAppManagerToggleTest : public ::testing::Test {
protected:
    void SetUp() override { world_.start(); }
    // Answers HalvernHelper until the tunnel is inactive again.
    bool settleInactive() {
        return spinUntil([&] {
            world_.answerHelper();
            return world_.status() == TunnelStatus::inactive;
        });
    }
    AppTestWorld world_;
};

TEST_F(HVAppManagerToggleTest, ToggleDoesNothingWhileTheTunnelIsPassing) {
    for (auto status : {TunnelStatus::deactivating, TunnelStatus::waiting, TunnelStatus::reasserting,
                        TunnelStatus::restarting}) {
        world_.setStatus(status);
        world_.app->toggleVPN();
        world_.scheduler->advance(2s);
        QCoreApplication::processEvents();
        EXPECT_EQ(world_.status(), status);
        EXPECT_TRUE(world_.helper->calls.empty()) << toString(status);
    }
}

// The toggle while connecting cancels through the controller: the attempt ends at its step, here
// once HalvernHelper's "down" has answered, with no "up" after it and nothing to tell.
TEST_F(HVAppManagerToggleTest, ToggleWhileConnectingCancelsTheAttemptAtItsStep) {
    world_.app->connection().connectToCandidates({});
    ASSERT_EQ(world_.helper->pendingTasks(), std::vector<std::string>{"down"});
    world_.app->toggleVPN();
    EXPECT_EQ(world_.status(), TunnelStatus::deactivating);
    // A second toggle while deactivating changes nothing, and no time ends the cancel by itself.
    world_.app->toggleVPN();
    world_.scheduler->advance(5s);
    EXPECT_EQ(world_.status(), TunnelStatus::deactivating);
    EXPECT_EQ(world_.helper->pendingTasks(), std::vector<std::string>{"down"});
    world_.answerHelper();
    EXPECT_EQ(world_.status(), TunnelStatus::inactive);
    EXPECT_TRUE(world_.helper->calls.empty()) << "no up after a cancel";
    QCoreApplication::processEvents();
    EXPECT_TRUE(world_.display.shown.empty());

    // A status of `activating` that no attempt stands behind (a disconnect already ended it) is
    // not left `deactivating` for ever.
    world_.setStatus(TunnelStatus::activating);
    world_.app->toggleVPN();
    EXPECT_EQ(world_.status(), TunnelStatus::inactive);
}

TEST_F(HVAppManagerToggleTest, ActiveTunnelIsBroughtDown) {
    world_.setStatus(TunnelStatus::active);
    world_.app->toggleVPN();
    ASSERT_TRUE(spinUntil([&] {
        world_.scheduler->runDue();
        return !world_.helper->calls.empty();
    }));
    EXPECT_EQ(world_.helper->pendingTasks(), std::vector<std::string>{"down"});
    ASSERT_TRUE(settleInactive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(world_.display.shown.empty());
}

TEST_F(HVAppManagerToggleTest, ToggleFromInactiveSaysActivatingFirst) {
    std::vector<TunnelStatus> seen;
    auto watch =
        world_.app->connection().tunnelStatus.subscribe(nullptr, [&](TunnelStatus s) { seen.push_back(s); });
    seen.clear();
    world_.app->toggleVPN();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), TunnelStatus::activating);
    // No profile: the subscription counts as expired, so the attempt is stopped again. One press is
    // one attempt: `activating` once, then the way down.
    ASSERT_TRUE(settleInactive());
    EXPECT_EQ(seen, (std::vector<TunnelStatus>{TunnelStatus::activating, TunnelStatus::waiting,
                                               TunnelStatus::inactive}));
}

TEST_F(HVAppManagerToggleTest, SubscriptionExpiredBringsTheTunnelDownAndShowsTheSheet) {
    // Without a dashboard: the tunnel goes down and nothing else happens.
    world_.setStatus(TunnelStatus::active);
    bool completed = false;
    world_.app->handleSubscriptionExpired([&] { completed = true; });
    ASSERT_TRUE(settleInactive());
    EXPECT_FALSE(completed);

    // With one: the sheet gets the completion; an inactive tunnel is left alone.
    RecordingDashboard dashboard;
    world_.app->setDashboardViewController(&dashboard);
    world_.app->handleSubscriptionExpired([&] { completed = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(world_.helper->calls.empty());
    ASSERT_EQ(dashboard.sheets, 1);
    dashboard.completion();
    EXPECT_TRUE(completed);
    world_.app->setDashboardViewController(nullptr);
}

// The profile check runs while the window is closed: a tunnel it stops for an expired subscription
// is explained by a desktop notification when the sheet cannot be seen, where the user allows them.
// The notification says the VPN was turned off, so it follows a "down" that did it: one that found
// the tunnel busy twice and left it up used to be notified as off beside a live tunnel.
TEST_F(HVAppManagerToggleTest, AnExpiryThatStopsTheTunnelUnseenIsExplainedByANotification) {
    using Allowed = NotificationAuthorization::Status;
    const struct {
        const char* name;
        TunnelStatus status;
        bool dashboard, onScreen;
        Allowed allowed;
        bool stuck; // every "down" finds the tunnel busy, and this user's hv0 stays up
        bool notified;
    } cases[] = {
        {"window closed", TunnelStatus::active, true, false, Allowed::authorized, false, true},
        {"while connecting, no signed-in screen", TunnelStatus::activating, false, false, Allowed::authorized,
         false, true},
        {"window open: the sheet says it", TunnelStatus::active, true, true, Allowed::authorized, false,
         false},
        {"notifications not allowed", TunnelStatus::active, true, false, Allowed::denied, false, false},
        {"not asked yet", TunnelStatus::active, true, false, Allowed::notDetermined, false, false},
        {"nothing was turned off", TunnelStatus::inactive, true, false, Allowed::authorized, false, false},
        {"the tunnel stayed up", TunnelStatus::active, true, false, Allowed::authorized, true, false},
    };
    const HVError busy =
        HVError::create(HelperAnswer::busyCode, "HalvernHelper down did nothing: busy", "", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stuck && ::geteuid() != 0)
            continue; // the owner record must be root's
        RecordingDashboard dashboard;
        dashboard.onScreen = c.onScreen;
        world_.app->setDashboardViewController(c.dashboard ? &dashboard : nullptr);
        world_.notifications->current = c.allowed;
        world_.notifier->posted.clear();
        world_.display.shown.clear();
        world_.setStatus(c.status);
        if (c.stuck)
            world_.setLiveOwner(::getuid());
        world_.app->handleSubscriptionExpired();
        if (c.stuck) {
            for (int down = 0; down <= ConnectionController::busyRetries; ++down) {
                ASSERT_TRUE(spinUntil([&] {
                    world_.scheduler->advance(ConnectionController::busyRetryPause);
                    return !world_.helper->calls.empty();
                }));
                world_.helper->answer("", busy);
            }
            QCoreApplication::processEvents();
            EXPECT_EQ(world_.status(), TunnelStatus::active);
            EXPECT_EQ(world_.display.titles(), std::vector<std::string>{"VPN Still Connected"});
        } else {
            ASSERT_TRUE(settleInactive());
        }
        EXPECT_EQ(dashboard.sheets, c.dashboard ? 1 : 0);
        ASSERT_EQ(world_.notifier->posted.size(), c.notified ? 1u : 0u);
        if (c.notified) {
            EXPECT_EQ(world_.notifier->posted[0].title, HVAppManager::kVpnTurnedOffTitle);
            EXPECT_NE(world_.notifier->posted[0].body.find("subscription has expired"), std::string::npos);
        }
        world_.app->setDashboardViewController(nullptr);
    }
}

// The reconnect's connect has no server to try: its failure is told under its own title, in words.
TEST_F(HVAppManagerToggleTest, AReconnectThatCannotConnectShowsConnectError) {
    world_.app->vpnTunnelsManager().setTunnelConfigurations({}); // no server left to try
    world_.setStatus(TunnelStatus::active);
    world_.app->reconnect();
    world_.answerHelper();
    ASSERT_TRUE(spinUntil([&] { return world_.status() == TunnelStatus::inactive; }));
    world_.scheduler->advance(1s);
    ASSERT_TRUE(spinUntil([&] {
        world_.answerHelper();
        return !world_.display.shown.empty();
    }));
    EXPECT_EQ(world_.display.titles(), std::vector<std::string>{"Connect Error"});
    EXPECT_EQ(world_.display.shown[0].request.message.find("noMoreTunnels"), std::string::npos);
    EXPECT_EQ(
        world_.display.shown[0].request.message,
        "None of the servers of the chosen location answered. Please try again or choose another location.");
}

// The second user of a machine whose traffic goes through the first user's tunnel: Connect says so
// in words, and neither the helper nor the tunnel is touched.
TEST_F(HVAppManagerToggleTest, ConnectOverAnotherUsersTunnelSaysSoAndTouchesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the owner record must be root's";
    world_.setLiveOwner(::getuid() + 1);
    world_.app->toggleVPN();
    ASSERT_TRUE(spinUntil([&] { return !world_.display.shown.empty(); }));
    EXPECT_EQ(world_.display.titles(), std::vector<std::string>{"VPN Connection"});
    EXPECT_NE(world_.display.shown[0].request.message.find("Another user of this computer is connected"),
              std::string::npos);
    EXPECT_EQ(world_.status(), TunnelStatus::inactive);
    EXPECT_TRUE(world_.helper->calls.empty());
}

TEST_F(HVAppManagerToggleTest, ReconnectGoesDownWaitsAndConnectsAgain) {
    world_.setStatus(TunnelStatus::active);
    world_.app->reconnect();
    ASSERT_EQ(world_.helper->pendingTasks(), std::vector<std::string>{"down"});
    world_.answerHelper();
    ASSERT_TRUE(spinUntil([&] { return world_.status() == TunnelStatus::inactive; }));
    world_.scheduler->advance(999ms);
    EXPECT_EQ(world_.status(), TunnelStatus::inactive);
    world_.scheduler->advance(1ms);
    EXPECT_EQ(world_.status(), TunnelStatus::activating);
    EXPECT_FALSE(world_.helper->calls.empty()) << "the tunnel manager's connect runs HalvernHelper";
}

} // namespace
} // namespace hv
