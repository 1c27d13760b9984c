// The connection toggle, the cancel by connection stage, the reconnect and the subscription-expired
// hand-off, on the fake HalvernHelper and the manual clock.
#include "AppTestWorld.h"

#include <gtest/gtest.h>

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

TEST_F(HVAppManagerToggleTest, CancelFinishesByStage) {
    struct Case {
        TunnelConnectionStage stage;
        bool helperDown; // the tunnel manager's disconnect (HalvernHelper "down")
    };
    const Case cases[] = {
        {TunnelConnectionStage::preparing, false},
        {TunnelConnectionStage::findingServer, false},
        {TunnelConnectionStage::validating, true},
        {TunnelConnectionStage::validated, true},
    };
    for (const auto& c : cases) {
        world_.setStage(c.stage);
        world_.setStatus(TunnelStatus::activating);
        world_.app->toggleVPN();
        EXPECT_EQ(world_.status(), TunnelStatus::deactivating);
        world_.scheduler->advance(999ms);
        EXPECT_EQ(world_.status(), TunnelStatus::deactivating) << "finished only after 1 s";
        world_.scheduler->advance(1ms);
        if (c.helperDown) {
            ASSERT_EQ(world_.helper->pendingTasks(), std::vector<std::string>{"down"}) << toString(c.stage);
            ASSERT_TRUE(settleInactive());
        } else {
            EXPECT_EQ(world_.status(), TunnelStatus::inactive) << toString(c.stage);
            EXPECT_TRUE(world_.helper->calls.empty());
        }
    }
}

TEST_F(HVAppManagerToggleTest, CancelWaitsForTheHelperToLaunch) {
    world_.setStage(TunnelConnectionStage::launchingHelper);
    world_.setStatus(TunnelStatus::activating);
    world_.app->toggleVPN();
    world_.scheduler->advance(5s);
    EXPECT_EQ(world_.status(), TunnelStatus::deactivating);
    EXPECT_TRUE(world_.helper->calls.empty());

    // A second toggle while deactivating changes nothing.
    world_.app->toggleVPN();
    EXPECT_EQ(world_.status(), TunnelStatus::deactivating);

    world_.setStage(TunnelConnectionStage::validating);
    EXPECT_EQ(world_.helper->pendingTasks(), std::vector<std::string>{"down"});
    ASSERT_TRUE(settleInactive());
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
    auto watch = world_.app->vpnTunnelsManager().tunnelStatus.subscribe(
        nullptr, [&](TunnelStatus s) { seen.push_back(s); });
    seen.clear();
    world_.app->toggleVPN();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), TunnelStatus::activating);
    // No profile: the subscription counts as expired, so the attempt is stopped again.
    ASSERT_TRUE(settleInactive());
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
