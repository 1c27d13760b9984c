// The coordinator against halvern-service: the sign-in sequence, signing out on an unauthorized
// answer (also in the middle of a connect), the public-address refresh, the profile timer and the
// VPN-plus reset.
#include "AppTestWorld.h"
#include "LogCapture.h"
#include "ServiceTestSuite.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::AppTestWorld;
using testing::spinUntil;
using State = HVAuthenticationViewState;

class HVAppManagerServiceTest : public testing::ServiceTestSuite {
protected:
    void SetUp() override {
        service_->clearFaults();
        service_->clearRequests();
    }
    std::vector<std::string> operations() {
        std::vector<std::string> list;
        for (const auto& entry : service_->requests())
            if (entry.contains("operationName") && entry["operationName"].is_string())
                list.push_back(entry["operationName"].get<std::string>());
        return list;
    }
    std::size_t count(const std::string& operation) { return service_->requests(operation).size(); }
    // One profile check: the timer's next tick and the profile's answer.
    void profileTick(AppTestWorld& world) {
        int published = 0;
        auto watch = world.app->userProfileManager().profileData.subscribe(
            nullptr, [&](const std::optional<HVUserData>&) { ++published; });
        world.scheduler->advance(HVAppManager::profileCheckInterval);
        ASSERT_TRUE(spinUntil([&] { return published == 2; }));
        QCoreApplication::processEvents();
    }
    // Changes ada's account for one test and puts it back afterwards (the suite shares the service).
    struct AccountPatch {
        AccountPatch(const json& patch, json restore) : restore_(std::move(restore)) {
            service_->patchAccount("ada@example.org", patch);
        }
        ~AccountPatch() { service_->patchAccount("ada@example.org", restore_); }
        json restore_;
    };
    static json usage(bool vpn, bool vpnPlus) {
        return {
            {"account", {{"usage", {{"vpn", {{"available", vpn}}}, {"vpnPlus", {{"available", vpnPlus}}}}}}}};
    }
};

bool logged(::LogCapture& log, const std::string& text) {
    for (const auto& line : log.lines())
        if (line.text.find(text) != std::string::npos)
            return true;
    return false;
}

// The toggle tells what went wrong in words (a code of the service never shows as it is), and a
// cancel is no failure: it says nothing.
TEST_F(HVAppManagerServiceTest, ToggleAlertsSayWhatWentWrongAndACancelSaysNothing) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));

    struct Case {
        const char* name;
        json fault;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"full, with the service's words",
         {{"kind", "graphqlError"}, {"message", "No tunnel addresses left"}, {"errorType", "server_full"}},
         "No tunnel addresses left"},
        {"a code alone",
         {{"kind", "graphqlError"},
          {"errors",
           nlohmann::json::array({nlohmann::json{{"extensions", {{"error_type", "vpn_not_available"}}}}})}},
         HVAlert::kServiceRefused},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        service_->clearFaults();
        service_->scriptFault("requestDetails", cases[i].fault, 50); // every server of the location
        world.app->toggleVPN();
        ASSERT_TRUE(spinUntil([&] {
            world.answerHelper();
            return world.display.shown.size() > i;
        }));
        EXPECT_EQ(world.display.shown[i].request.title, "VPN Connection");
        EXPECT_EQ(world.display.shown[i].request.message, cases[i].message);
        EXPECT_EQ(world.status(), TunnelStatus::inactive);
        world.display.answer(i, AlertDisplay::Answer::confirm);
    }

    // Cancelled while the server list is on its way: the attempt ends as cancelled, silently.
    service_->clearFaults();
    service_->scriptFault("servers", {{"kind", "delay"}, {"delayMs", 300}});
    ::LogCapture log;
    world.app->toggleVPN();
    world.app->toggleVPN();
    // Nothing of the machine was touched yet: the cancel ends the attempt there and then.
    EXPECT_EQ(world.status(), TunnelStatus::inactive);
    ASSERT_TRUE(spinUntil([&] {
        world.answerHelper();
        return logged(log, "Connection was cancelled");
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(world.status(), TunnelStatus::inactive);
    EXPECT_EQ(world.display.shown.size(), cases.size());
}

// A key that cannot be made after sign-in is told once, in words.
TEST_F(HVAppManagerServiceTest, AKeyCheckThatFailsShowsItsAlert) {
    AppTestWorld world(
        AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org").withoutKeys());
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    ASSERT_TRUE(spinUntil([&] { return world.helper && !world.helper->calls.empty(); }));
    ASSERT_EQ(world.helper->pendingTasks(), std::vector<std::string>{"genkey"});
    world.helper->answer("not json");
    ASSERT_TRUE(spinUntil([&] { return !world.display.shown.empty(); }));
    EXPECT_EQ(world.display.titles(), std::vector<std::string>{"Public Key Update Error"});
    EXPECT_EQ(world.display.shown[0].request.message, "Unable to generate keys");
}

TEST_F(HVAppManagerServiceTest, StoredTokenRunsTheSignInSequence) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    std::vector<std::string> answeredBeforeApp;
    auto watch = world.app->userAuthViewState.subscribe(nullptr, [&](State state) {
        if (state == State::app)
            answeredBeforeApp = operations();
    });
    world.start();
    EXPECT_EQ(world.app->userAuthViewState.get(), State::unknown) << "app only after the answers";
    ASSERT_TRUE(world.waitForState(State::app));

    const auto position = [&](const std::string& op) {
        return std::find(answeredBeforeApp.begin(), answeredBeforeApp.end(), op) - answeredBeforeApp.begin();
    };
    ASSERT_LT(position("servers"), static_cast<long>(answeredBeforeApp.size()));
    ASSERT_LT(position("profile"), static_cast<long>(answeredBeforeApp.size()));
    EXPECT_LT(position("servers"), position("profile"));
    EXPECT_TRUE(world.app->isProfileCheckTimerRunning());
    EXPECT_TRUE(world.app->userProfileManager().profileData.get().has_value());
    // The address is asked for once the screen family is `app`, and the crash identity is set.
    ASSERT_TRUE(spinUntil([&] { return !world.app->userIpAddress.get().empty(); }));
    EXPECT_FALSE(world.app->userIspProvider().empty());
    ASSERT_TRUE(spinUntil([&] { return world.app->sentry().profile().has_value(); }));
    EXPECT_TRUE(world.display.shown.empty());
}

TEST_F(HVAppManagerServiceTest, AHelperThisUserCannotUseIsExplainedOnceAtSignIn) {
    AppTestWorld world(
        AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org").withoutKeys());
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    ASSERT_TRUE(spinUntil([&] { return !world.helper->calls.empty(); })); // the key check's genkey
    const std::string words = "Add your user to the group halvern: sudo usermod -aG halvern $USER";
    world.helper->answer(words, HVError::create(HelperAnswer::helperNotUsableCode, words, "", ""));
    ASSERT_TRUE(spinUntil([&] { return !world.display.shown.empty(); }));
    QCoreApplication::processEvents();
    // One alert that says what to do, no key error beside it.
    EXPECT_EQ(world.display.titles(), std::vector<std::string>{"Halvern Cannot Connect Yet"});
    EXPECT_NE(world.display.shown[0].request.message.find(words), std::string::npos);
}

TEST_F(HVAppManagerServiceTest, AProfileThatCannotBeFetchedStillSignsIn) {
    service_->scriptFault("profile", {{"kind", "status"}, {"status", 500}}, 3);
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    EXPECT_TRUE(world.app->isProfileCheckTimerRunning());
}

TEST_F(HVAppManagerServiceTest, UnauthorizedAnswerSignsOutAndForgetsTheUser) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    ASSERT_TRUE(spinUntil([&] { return world.app->sentry().profile().has_value(); }));
    ASSERT_TRUE(world.settings.contains(HVUserProfileManager::kProfileDataKey));
    world.app->vpnManager().setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));

    service_->revokeTokens("ada@example.org");
    world.scheduler->advance(HVAppManager::profileCheckInterval);
    ASSERT_TRUE(world.waitForState(State::login));
    EXPECT_FALSE(world.secrets.get(HVConfig::kAuthTokenKey).has_value());
    EXPECT_FALSE(world.settings.contains(HVUserProfileManager::kProfileDataKey));
    EXPECT_FALSE(world.app->sentry().profile().has_value());
    EXPECT_FALSE(world.app->userProfileManager().profileData.get().has_value());
    const auto choice = world.app->vpnManager().config.get();
    EXPECT_TRUE(!choice || choice->countryCode != "AT") << "the previous user's location is forgotten";
    EXPECT_FALSE(world.app->isProfileCheckTimerRunning());
}

TEST_F(HVAppManagerServiceTest, UnauthorizedAnswerInTheMiddleOfAConnectEndsTheAttempt) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    service_->scriptFault("requestDetails", {{"kind", "unauthorized"}}, 20);
    world.app->toggleVPN();
    EXPECT_EQ(world.status(), TunnelStatus::activating);
    // Signed out once the attempt is down.
    ASSERT_TRUE(spinUntil([&] {
        world.answerHelper();
        return world.status() == TunnelStatus::inactive && world.app->userAuthViewState.get() == State::login;
    }));
}

// The login screens offer no way to disconnect: a sign-in revoked while connected takes the tunnel
// down, and they show only once it is down.
TEST_F(HVAppManagerServiceTest, ATokenRevokedWhileConnectedTakesTheTunnelDownFirst) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    world.setStatus(TunnelStatus::active);

    service_->revokeTokens("ada@example.org");
    world.scheduler->advance(HVAppManager::profileCheckInterval);
    ASSERT_TRUE(spinUntil([&] {
        world.scheduler->runDue();
        return !world.helper->calls.empty();
    }));
    EXPECT_EQ(world.helper->pendingTasks(), std::vector<std::string>{"down"});
    EXPECT_EQ(world.app->userAuthViewState.get(), State::app) << "the login screens over a live tunnel";
    world.answerHelper();
    ASSERT_TRUE(world.waitForState(State::login));
    EXPECT_EQ(world.status(), TunnelStatus::inactive);
    QCoreApplication::processEvents();
    EXPECT_TRUE(world.display.shown.empty());
}

// Signing out while this user's tunnel cannot be taken down (its lock busy past both tries) used to
// show the login screens, which offer no way to disconnect, over the live tunnel. The user stays at
// the dashboard and is told why; once the tunnel can go, signing out works.
TEST_F(HVAppManagerServiceTest, SigningOutOverATunnelThatStaysUpKeepsTheDashboardAndSaysWhy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the owner record must be root's";
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    world.setLiveOwner(::getuid());
    world.setStatus(TunnelStatus::active);

    std::vector<bool> answers;
    world.app->logout([&](bool signedOut) { answers.push_back(signedOut); });
    const HVError busy =
        HVError::create(HelperAnswer::busyCode, "HalvernHelper down did nothing: busy", "down", "");
    for (int run = 0; run < 2; ++run) {
        world.scheduler->runDue();
        ASSERT_EQ(world.helper->pendingTasks(), std::vector<std::string>{"down"});
        EXPECT_EQ(world.app->userAuthViewState.get(), State::app);
        world.helper->answer("", busy);
        world.scheduler->advance(ConnectionController::busyRetryPause);
    }
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(world.status(), TunnelStatus::active);
    QCoreApplication::processEvents();
    EXPECT_EQ(world.app->userAuthViewState.get(), State::app);
    EXPECT_TRUE(world.secrets.get(HVConfig::kAuthTokenKey).has_value()) << "still signed in";
    ASSERT_EQ(world.display.shown.size(), 1u);
    EXPECT_EQ(world.display.shown[0].request.title, HVAppManager::kStillSignedInTitle);
    EXPECT_NE(world.display.shown[0].request.message.find("still connected"), std::string::npos)
        << world.display.shown[0].request.message;

    std::filesystem::remove(world.dir.path / "run" / "hv0.owner");
    world.interfaceUp = false;
    world.app->logout([&](bool signedOut) { answers.push_back(signedOut); });
    world.answerHelper();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    ASSERT_TRUE(world.waitForState(State::login));
    EXPECT_FALSE(world.secrets.get(HVConfig::kAuthTokenKey).has_value());
}

// An address asked for before a change of route never stands for the status after it, and until the
// answer that belongs to the new status arrives the old values are marked as being checked.
TEST_F(HVAppManagerServiceTest, AfterAStatusChangeOnlyItsOwnAddressIsShown) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    ASSERT_TRUE(spinUntil([&] { return !world.app->userIpAddress.get().empty(); }));
    ASSERT_FALSE(world.app->userIspProvider().empty());
    std::vector<std::string> shown;
    auto watch = world.app->userIpAddress.subscribe(
        nullptr, [&](const std::string& address) { shown.push_back(address); });
    shown.clear();

    // The answer asked for at `inactive` arrives after the status became `active`, before that
    // status's own answer.
    service_->scriptFault("currentIp", {{"kind", "delay"}, {"delayMs", 800}});
    service_->scriptFault(
        "currentIp",
        {{"kind", "setField"}, {"path", "currentIp.ip"}, {"value", "203.0.113.50"}, {"delayMs", 2500}});
    const auto before = count("currentIp");
    world.setStatus(TunnelStatus::inactive);
    ASSERT_TRUE(spinUntil([&] { return count("currentIp") == before + 1; }));
    world.setStatus(TunnelStatus::active);
    EXPECT_TRUE(world.app->userIpAddressChecking.get());
    EXPECT_EQ(world.app->userIspProvider(), "");
    EXPECT_EQ(world.app->userCountryName(), "");

    ASSERT_TRUE(spinUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{"203.0.113.50"});
    EXPECT_FALSE(world.app->userIpAddressChecking.get());
    EXPECT_FALSE(world.app->userIspProvider().empty());
}

TEST_F(HVAppManagerServiceTest, AddressRefreshedOnlyOnTheSignedInScreens) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    ASSERT_TRUE(spinUntil([&] { return count("currentIp") >= 1; }));
    const auto before = count("currentIp");
    world.setStatus(TunnelStatus::active);
    world.setStatus(TunnelStatus::waiting); // not a settled status: no refresh
    ASSERT_TRUE(spinUntil([&] { return count("currentIp") == before + 1; }));

    world.app->logout();
    world.answerHelper(); // the "down" of the sign-out
    ASSERT_TRUE(world.waitForState(State::login));
    // The sign-out takes the tunnel down while the user is still signed in, and that "inactive" may
    // refresh the address before the login screens show, its request arriving at any time after.
    // So this looks at what the application starts, not at what the service counts.
    ASSERT_TRUE(spinUntil([&] { return !world.app->userIpAddressChecking.get(); }));
    world.setStatus(TunnelStatus::inactive);
    world.setStatus(TunnelStatus::active);
    QCoreApplication::processEvents();
    EXPECT_FALSE(world.app->userIpAddressChecking.get()) << "a status on the login screens refreshed";
    // A refresh asked for directly reaches the service.
    const auto signedOut = count("currentIp");
    world.app->updateUserCurrentIpAddress();
    EXPECT_TRUE(spinUntil([&] { return count("currentIp") > signedOut; }));
}

TEST_F(HVAppManagerServiceTest, SigningOutAndInWithinAMinuteKeepsOneProfileTimer) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    const auto timers = world.scheduler->pending();

    world.scheduler->advance(20s);
    world.app->logout();
    ASSERT_TRUE(world.waitForState(State::login));
    bool signedIn = false;
    world.app->datalayer().authenticate("ada@example.org", "correct horse battery staple",
                                        [&](HVDatalayerResult<bool>) { signedIn = true; });
    ASSERT_TRUE(world.waitForState(State::app));
    EXPECT_EQ(world.scheduler->pending(), timers);

    const auto profiles = count("profile");
    profileTick(world);
    EXPECT_EQ(count("profile"), profiles + 1);
}

TEST_F(HVAppManagerServiceTest, LosingVpnPlusResetsTheFilterOnce) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    world.settings.set(kVpnPlusKey, "ads");

    AccountPatch patch(usage(true, false), usage(true, true));
    profileTick(world);
    ASSERT_TRUE(
        spinUntil([&] { return world.settings.text(kVpnPlusKey) == std::optional<std::string>("off"); }));

    // Already lost at the previous check: nothing is reset again.
    world.settings.set(kVpnPlusKey, "ads");
    profileTick(world);
    EXPECT_EQ(world.settings.text(kVpnPlusKey), std::optional<std::string>("ads"));
}

TEST_F(HVAppManagerServiceTest, LosingVpnAccessTooResetsNothing) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    world.settings.set(kVpnPlusKey, "ads");
    AccountPatch patch(usage(false, false), usage(true, true));
    profileTick(world);
    EXPECT_EQ(world.settings.text(kVpnPlusKey), std::optional<std::string>("ads"));
}

TEST_F(HVAppManagerServiceTest, NetworkReturningRefreshesTheAddress) {
    AppTestWorld world(AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
    world.start();
    ASSERT_TRUE(world.waitForState(State::app));
    ASSERT_TRUE(spinUntil([&] { return count("currentIp") >= 1; }));
    const auto before = count("currentIp");
    world.reachability->update(false);
    world.reachability->update(true);
    world.scheduler->advance(HVAppManager::networkReturnDelay);
    ASSERT_TRUE(spinUntil([&] { return count("currentIp") == before + 1; }));
}

} // namespace
} // namespace hv
