// The coordinator without a service: start-up state, the expired-screen rule, the unauthorized test,
// the network path watch, the auto-connect rule and the network name.
#include "AppTestWorld.h"

#include <gtest/gtest.h>
#include <thread>

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppTestWorld;
using Kind = NetworkReachability::ConnectionKind;

// Without a stored token, start() moves the screen family straight from unknown to login in the
// same call, and no profile timer runs because there is no profile to check.
TEST(HVAppManagerTest, WithoutATokenTheLoginScreensShowAtOnce) {
    AppTestWorld world;
    EXPECT_EQ(world.app->userAuthViewState.get(), HVAuthenticationViewState::unknown);
    world.start();
    EXPECT_EQ(world.app->userAuthViewState.get(), HVAuthenticationViewState::login);
    EXPECT_FALSE(world.app->isProfileCheckTimerRunning());
}

TEST(HVAppManagerTest, ExpiredScreenAtMostOnceAnHour) {
    // Deferred so the last-shown time can be stored before create(), which shows that creating the
    // coordinator removes it and that with no stored time the expired screen may show.
    AppTestWorld world(AppTestWorld::Options().deferred());
    world.settings.set(HVAppManager::kLastExpiredScreenShowTimeKey, world.scheduler->clock().now());
    world.create();
    EXPECT_FALSE(world.settings.contains(HVAppManager::kLastExpiredScreenShowTimeKey))
        << "removed at every start";
    EXPECT_TRUE(world.app->shouldShowExpiredScreen());

    const auto now = world.scheduler->clock().now();
    // Each case is how long ago the screen was last shown and whether it may show again: 3600 s
    // and 3600.999 s still say no and 3601 s says yes, so the boundary lies between those two.
    const std::pair<std::chrono::milliseconds, bool> cases[] = {
        {0s, false}, {3600s, false}, {3600s + 999ms, false}, {3601s, true}, {86400s, true}};
    for (const auto& [ago, expected] : cases) {
        world.settings.set(HVAppManager::kLastExpiredScreenShowTimeKey, now - ago);
        EXPECT_EQ(world.app->shouldShowExpiredScreen(), expected) << ago.count() << " ms ago";
    }
}

TEST(HVAppManagerTest, UnauthorizedUser) {
    AppTestWorld world;
    const auto text = [](const char* t) { return ApiError::object(HVError::fromText(t)); };
    const auto unauthorized = ApiError::api(HVApiError::unauthorizedFieldError());
    // No errors at all, whether absent or an empty list, never count as unauthorized.
    EXPECT_FALSE(world.app->isUnauthorizedUser(std::nullopt));
    EXPECT_FALSE(world.app->isUnauthorizedUser(ApiErrors{}));
    EXPECT_TRUE(world.app->isUnauthorizedUser(ApiErrors{text("401: Unauthorized access to profile")}));
    // Only the first error decides: the unauthorized field error first gives true, and the same
    // error behind another gives false; a text starting "401: Unauthorized" counts, a timeout text
    // does not.
    EXPECT_TRUE(world.app->isUnauthorizedUser(ApiErrors{unauthorized, text("other")}));
    EXPECT_FALSE(world.app->isUnauthorizedUser(ApiErrors{text("other"), unauthorized}));
    EXPECT_FALSE(world.app->isUnauthorizedUser(ApiErrors{text("The request timed out.")}));
}

TEST(HVAppManagerTest, NetworkReturningRefreshesTheAddressFiveSecondsLater) {
    AppTestWorld world;
    std::vector<bool> availability;
    auto watch =
        world.app->currentInternetAvailability.subscribe(nullptr, [&](bool v) { availability.push_back(v); });
    const auto timers = world.scheduler->pending();

    world.reachability->update(true); // already available: nothing to refresh
    EXPECT_EQ(world.scheduler->pending(), timers);
    world.reachability->update(false);
    world.reachability->update(true);
    // The first true comes from subscribing and the second from an update that changed nothing, so
    // every update is published, but only the return from false adds a timer.
    EXPECT_EQ(availability, (std::vector<bool>{true, true, false, true}));
    ASSERT_EQ(world.scheduler->pending(), timers + 1);

    int addressAnswers = 0;
    auto answers = world.app->userIpAddress.subscribe(nullptr, [&](const std::string&) { ++addressAnswers; });
    // At 4900 ms the refresh timer is still pending; the further 100 ms reaches the five-second
    // delay and fires it.
    world.scheduler->advance(4900ms);
    EXPECT_EQ(world.scheduler->pending(), timers + 1);
    world.scheduler->advance(100ms);
    EXPECT_EQ(world.scheduler->pending(), timers);
    // No service in this world: the query fails, which empties the address.
    ASSERT_TRUE(testing::spinUntil([&] { return addressAnswers == 2; }));
    EXPECT_EQ(world.app->userIpAddress.get(), "");
}

TEST(HVAppManagerTest, AutoConnectRule) {
    struct Case {
        std::optional<std::string> mode;
        Kind kind;
        std::optional<std::string> ssid;
        bool expected;
    };
    const std::vector<std::string> ignored{"Home", "Office"};
    // Modes are matched exactly, so "Always" does nothing; "wireless" connects on any Wi-Fi, even
    // an ignored one, and never on Ethernet; "untrusted" connects everywhere except a Wi-Fi named
    // in the ignored list, and a Wi-Fi with no name is not ignored.
    const Case cases[] = {
        {std::nullopt, Kind::wifi, "Cafe", false},
        {"off", Kind::wifi, "Cafe", false},
        {"Always", Kind::wifi, "Cafe", false}, // matched exactly
        {"always", Kind::ethernet, std::nullopt, true},
        {"wireless", Kind::wifi, "Home", true},
        {"wireless", Kind::ethernet, std::nullopt, false},
        {"untrusted", Kind::wifi, "Home", false},
        {"untrusted", Kind::wifi, "Cafe", true},
        {"untrusted", Kind::ethernet, std::nullopt, true},
        {"untrusted", Kind::wifi, std::nullopt, true},
    };
    AppTestWorld world;
    world.settings.set(kAutoConnectWifiListKey, ignored);
    // One world serves every case, so each case sets the mode (removing it when absent), the
    // connection kind and the network name afresh, and no case leans on the one before.
    for (const auto& c : cases) {
        if (c.mode)
            world.settings.set(kAutoConnectKey, *c.mode);
        else
            world.settings.remove(kAutoConnectKey);
        world.reachability->setKind(c.kind);
        world.wifi->ssid = c.ssid;
        EXPECT_EQ(world.app->shouldAutoConnectToVPN(), c.expected)
            << c.mode.value_or("<none>") << " on " << NetworkReachability::describe(c.kind) << " "
            << c.ssid.value_or("<no name>");
    }
    // Empty because the last case left the Wi-Fi without a name.
    EXPECT_EQ(world.app->ssid(), "");

    // Only from `inactive`, whatever the mode.
    world.settings.set(kAutoConnectKey, "always");
    // Even with "always", any status other than inactive gives false.
    for (auto status : {TunnelStatus::active, TunnelStatus::activating, TunnelStatus::waiting}) {
        world.setStatus(status);
        EXPECT_FALSE(world.app->shouldAutoConnectToVPN()) << toString(status);
    }
}

TEST(HVAppManagerTest, IgnoredListOfAnotherTypeCountsAsEmpty) {
    AppTestWorld world;
    world.settings.set(kAutoConnectKey, "untrusted");
    // A single string where a list belongs reads as an empty list, so Home is not ignored and
    // "untrusted" connects, while ssid() still reports the name.
    world.settings.set(kAutoConnectWifiListKey, "Home");
    world.reachability->setKind(Kind::wifi);
    world.wifi->ssid = "Home";
    EXPECT_TRUE(world.app->shouldAutoConnectToVPN());
    EXPECT_EQ(world.app->ssid(), "Home");
}

TEST(HVAppManagerTest, CurrentNetworkName) {
    AppTestWorld world;
    world.reachability->setKind(Kind::wifi);
    world.wifi->ssid = "Cafe";
    EXPECT_EQ(world.app->currentNetworkName(), "Cafe");
    world.wifi->ssid.reset();
    // A Wi-Fi without a name shows as "Wi-Fi", and every kind other than Wi-Fi shows as
    // "Ethernet", "other" included.
    EXPECT_EQ(world.app->currentNetworkName(), "Wi-Fi");
    world.reachability->setKind(Kind::ethernet);
    EXPECT_EQ(world.app->currentNetworkName(), "Ethernet");
    world.reachability->setKind(Kind::other);
    EXPECT_EQ(world.app->currentNetworkName(), "Ethernet");
    // With the network unavailable the name is empty, whatever the kind last set.
    world.reachability->update(false);
    EXPECT_EQ(world.app->currentNetworkName(), "");
}

TEST(HVAppManagerTest, StoredSettingTypes) {
    AppTestWorld world;
    // A missing value and an unknown one such as "sometimes" both read as off.
    EXPECT_EQ(storedAutoConnect(world.settings), HVVpnAutoConnectSettings::off);
    world.settings.set(kAutoConnectKey, "sometimes");
    EXPECT_EQ(storedAutoConnect(world.settings), HVVpnAutoConnectSettings::off);
    storeAutoConnect(world.settings, HVVpnAutoConnectSettings::untrusted);
    EXPECT_EQ(world.settings.text(kAutoConnectKey), std::optional<std::string>("untrusted"));
    EXPECT_EQ(storedVpnPlus(world.settings), HVVpnPlusSelectionItem::off);
    storeVpnPlus(world.settings, HVVpnPlusSelectionItem::both);
    EXPECT_EQ(storedVpnPlus(world.settings), HVVpnPlusSelectionItem::both);
    // Stored values are matched exactly: "BOTH" reads as off.
    world.settings.set(kVpnPlusKey, "BOTH");
    EXPECT_EQ(storedVpnPlus(world.settings), HVVpnPlusSelectionItem::off);
}

// A settings folder that cannot be written (root ignores folder permissions, so the temporary file
// vanishes before its rename instead): the user hears it once, from the main loop, however many
// changes fail and whichever thread made them.
TEST(HVAppManagerTest, SettingsThatCannotBeSavedAreReportedOnce) {
    AppTestWorld world(AppTestWorld::Options().deferred());
    const auto folder = world.settings.file().parent_path();
    // The hook runs just before each save renames its temporary file and deletes it, so every save
    // fails even for root; it is installed before create() so the coordinator watches a store that
    // already fails.
    world.settings.setBeforeRenameHookForTesting([folder] {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".settings.json.tmp-"))
                std::filesystem::remove(entry.path());
    });
    world.create();
    world.start();

    // A change made on another thread must not show the alert there; it reaches the display only
    // once the main loop runs, which spinUntil lets happen.
    std::thread writer([&] { world.settings.set(kAutoConnectKey, "always"); });
    writer.join();
    world.settings.set(kVpnPlusKey, "ads");
    EXPECT_TRUE(world.display.shown.empty()) << "shown from the main loop, not by the writer";
    ASSERT_TRUE(testing::spinUntil([&] { return !world.display.shown.empty(); }));
    // A further failing change after the alert is shown, with its events processed, must not add a
    // second alert.
    world.settings.set(kAutoConnectKey, "off");
    QCoreApplication::processEvents();

    ASSERT_EQ(world.display.titles(), std::vector<std::string>{HVAppManager::kSettingsNotSavedTitle});
    const auto& alert = world.display.shown[0].request;
    EXPECT_NE(alert.message.find(world.settings.file().string()), std::string::npos) << alert.message;
    EXPECT_EQ(alert.titleButton, "OK");
    EXPECT_EQ(alert.rank, AlertDisplay::Rank::error);
    // The failed save still leaves the new value in memory.
    EXPECT_EQ(world.settings.text(kAutoConnectKey), "off") << "kept in memory all the same";
}

} // namespace
} // namespace hv
