// The profile manager against halvern-service: refresh and cache, the cache standing in while the
// service fails, expiry handling, and the local sign-out that forgets the user. The expiry rules
// themselves as a table on published profiles.
#include "foundation/HVUserProfileManager.h"

#include "LogCapture.h"
#include "QtTestSupport.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "platform/SecretStoreFake.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::spinUntil;

// One ordered record of what the manager asked of its neighbours.
struct Events {
    // Neighbours and the refresh completion append here in call order, so tests compare the exact
    // sequence.
    std::vector<std::string> list;
    void add(std::string e) { list.push_back(std::move(e)); }
};

// Stands in for the VPN session and records disconnect and location clearing as text in the shared
// list.
struct RecordingVPN : HVVPNSession {
    explicit RecordingVPN(Events& e) : events(e) {}
    void disconnect() override { events.add("disconnect"); }
    void clear() override { events.add("clear location"); }
    Events& events;
};

struct RecordingKeys : HVKeyClearing {
    explicit RecordingKeys(Events& e) : events(e) {}
    void clearKeys() override { events.add("clear keys"); }
    Events& events;
};

struct RecordingDelegate : HVUserProfileManagerDelegate {
    explicit RecordingDelegate(Events& e) : events(e) {}
    void handleSubscriptionExpired(std::function<void()> completion) override {
        // Records whether the manager passed a completion; every expected list in these tests
        // shows it passing none.
        events.add(completion ? "expired with completion" : "expired");
    }
    void showLoginAfterLogout() override { events.add("login"); }
    Events& events;
};

class HVUserProfileManagerTest : public testing::ServiceTestSuite {
protected:
    void SetUp() override {
        // The shared service keeps scripted faults and recorded requests between tests, so both
        // are cleared first.
        service_->clearFaults();
        service_->clearRequests();
        settings_ = std::make_unique<SettingsStore>(folder_.path / "settings.json");
        settings_->set(HVApiController::kTrustedCAFileKey, service_->caFile());
    }
    void TearDown() override {
        // The manager holds a reference to the facade, so it is destroyed first; makeManager
        // resets them in the same order.
        manager_.reset();
        datalayer_.reset();
    }

    // A signed-in facade and a manager on it. A second call gives a fresh manager (as after a
    // relaunch) on the same settings.
    HVUserProfileManager& makeManager(const std::string& email = "ada@example.org") {
        manager_.reset();
        datalayer_.reset();
        // Signs in at the service and stores the token before the config is built, so the config
        // starts out signed in.
        secrets_.set(HVConfig::kAuthTokenKey, service_->signIn(email));
        config_ = std::make_shared<HVConfig>(secrets_, *settings_);
        config_->setServer(HVGraphQLServer::custom(service_->graphqlUrl()));
        datalayer_ = std::make_unique<HVDatalayer>(config_);
        // The manager gets the same settings store, so its profile cache carries over into a
        // second makeManager call, as after a relaunch.
        manager_ = std::make_unique<HVUserProfileManager>(*datalayer_, delegate_, vpn_, keys_, *settings_);
        return *manager_;
    }

    // Runs a refresh to its completion; gives the errors it reported.
    std::optional<ApiErrors> refresh(bool showExpired) {
        bool done = false;
        std::optional<ApiErrors> errors;
        // The completion also appends "completion" to the event list, so tests see where it falls
        // relative to the disconnect and expiry calls.
        manager_->refreshUserProfile(showExpired, [&](std::optional<ApiErrors> e) {
            events_.add("completion");
            errors = std::move(e);
            done = true;
        });
        // Waits up to 30 seconds; on timeout the expectation fails and no errors are given back.
        EXPECT_TRUE(spinUntil([&] { return done; }, std::chrono::seconds(30))) << "no answer";
        return errors;
    }

    std::optional<std::string> cacheText() const {
        // The cache is stored as bytes under kProfileDataKey; nullopt means there is no cache
        // entry.
        auto bytes = settings_->data(HVUserProfileManager::kProfileDataKey);
        if (!bytes)
            return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    void setCacheText(const std::string& text) {
        settings_->set(HVUserProfileManager::kProfileDataKey, SettingsStore::Bytes(text.begin(), text.end()));
    }

    static std::vector<std::string> linesContaining(LogCapture& log, std::string_view part) {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.text.find(part) != std::string::npos)
                out.push_back(line.text);
        return out;
    }

    TempDir folder_;
    std::unique_ptr<SettingsStore> settings_;
    SecretStoreFake secrets_;
    std::shared_ptr<HVConfig> config_;
    std::unique_ptr<HVDatalayer> datalayer_;
    Events events_;
    RecordingVPN vpn_{events_};
    RecordingKeys keys_{events_};
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>(events_);
    std::unique_ptr<HVUserProfileManager> manager_;
};

// Every refresh publishes the profile it received. The cache is rewritten only when the profile's
// description text changes.
TEST_F(HVUserProfileManagerTest, RefreshPublishesAndCachesOnlyChangedProfiles) {
    LogCapture log;
    auto& manager = makeManager();
    std::vector<std::optional<HVUserData>> published;
    auto subscription =
        manager.profileData.subscribe(nullptr, [&](const auto& p) { published.push_back(p); });

    EXPECT_FALSE(refresh(true));
    auto profile = manager.profileData.get();
    ASSERT_TRUE(profile && profile->me && profile->account);
    EXPECT_EQ(profile->me->email, "ada@example.org");
    EXPECT_EQ(profile->account->subscriptions.at(0).status, "ACTIVE");
    EXPECT_TRUE(profile->account->usage.vpnPlus.available);
    EXPECT_TRUE(manager.hasVPN() && manager.hasVPNPlus());
    EXPECT_FALSE(manager.isSubscriptionExpired());
    EXPECT_EQ(events_.list, std::vector<std::string>{"completion"}); // nothing expired
    ASSERT_EQ(published.size(), 2u); // empty at subscription, then the profile

    auto cached = cacheText();
    ASSERT_TRUE(cached);
    EXPECT_EQ(HVUserData::fromJsonText(*cached).description(), profile->description());
    auto newLines = linesContaining(log, "New Profile Data: ");
    ASSERT_EQ(newLines.size(), 1u);
    EXPECT_EQ(newLines[0], "New Profile Data: " + profile->redactedDescription());

    // Same description: the cache is left alone, even when the usage record changed.
    const json original = service_->admin("GET", "/admin/accounts/ada@example.org")["account"];
    // Adds a key the decoder ignores to the cache as a marker; a rewritten cache would lose it.
    json marker = json::parse(*cached);
    marker["account"]["halvernPlan"] = "marker";
    setCacheText(marker.dump());
    // vpn.current is not part of the description, so this change alone must leave the cached text
    // as it was.
    service_->patchAccount("ada@example.org", {{"account", {{"usage", {{"vpn", {{"current", 3}}}}}}}});
    EXPECT_FALSE(refresh(true));
    EXPECT_EQ(manager.profileData.get()->account->usage.vpn.current, 3);
    EXPECT_EQ(cacheText(), marker.dump());
    EXPECT_EQ(published.size(), 3u); // published again all the same

    // A changed active flag rewrites it.
    service_->patchAccount("ada@example.org", {{"account", {{"subscriptions", json::array()}}}});
    EXPECT_FALSE(refresh(false));
    EXPECT_NE(cacheText(), marker.dump());
    EXPECT_TRUE(HVUserData::fromJsonText(*cacheText()).account->subscriptions.empty());
    EXPECT_EQ(linesContaining(log, "New Profile Data: ").size(), 2u);
    // Restores the subscriptions and usage on the shared service.
    service_->patchAccount(
        "ada@example.org",
        {{"account", {{"subscriptions", original["subscriptions"]}, {"usage", original["usage"]}}}});

    // Names and e-mail addresses stay out of the log.
    EXPECT_TRUE(linesContaining(log, "ada@example.org").empty());
    EXPECT_TRUE(linesContaining(log, "Lovelace").empty());
}

TEST_F(HVUserProfileManagerTest, TheTokenNeverReachesCacheOrLog) {
    LogCapture log;
    // Scripts the service to set me.token in its profile answer, so a token actually reaches the
    // manager.
    service_->scriptFault("profile", {{"kind", "setField"}, {"path", "me.token"}, {"value", "tok-SECRET"}});
    auto& manager = makeManager();
    EXPECT_FALSE(refresh(false));
    EXPECT_EQ(manager.profileData.get()->me->token, "tok-SECRET"); // in memory only
    ASSERT_TRUE(cacheText());
    EXPECT_EQ(cacheText()->find("tok-SECRET"), std::string::npos);
    // The stored profile decodes with no token at all.
    EXPECT_EQ(HVUserData::fromJsonText(*cacheText()).me->token, std::nullopt);
    EXPECT_TRUE(linesContaining(log, "tok-SECRET").empty());
}

TEST_F(HVUserProfileManagerTest, AFailingServiceGetsTheCachedProfile) {
    makeManager();
    ASSERT_FALSE(refresh(false));
    auto good = manager_->profileData.get();

    LogCapture log;
    // A second manager on the same settings starts with nothing published, so anything it
    // publishes after the failures must come from the cache.
    auto& relaunched = makeManager(); // nothing published yet
    service_->clearRequests();
    // Scripts three consecutive 500 answers, enough to fail every attempt of one refresh.
    service_->scriptFault("profile", {{"kind", "status"}, {"status", 500}}, 3);
    auto errors = refresh(true);
    ASSERT_TRUE(errors);
    EXPECT_FALSE(errors->empty());
    EXPECT_EQ(service_->requests("profile").size(), 3u); // two repeats, then the cache
    ASSERT_TRUE(relaunched.profileData.get());
    EXPECT_EQ(relaunched.profileData.get()->description(), good->description());
    EXPECT_EQ(events_.list.back(), "completion"); // no expiry check on failure
    // One error line per refresh, however many attempts failed.
    EXPECT_EQ(linesContaining(log, "Refreshing User Profile Error: [").size(), 1u);

    // A corrupt or missing cache: nothing is published.
    for (std::optional<std::string> cache :
         {std::optional<std::string>("{\"me\": {\"id\": 1}}"), std::optional<std::string>("not json"),
          std::optional<std::string>()}) {
        // The profile published earlier from the good cache is gone after each pass. So a cache
        // that does not decode, or no cache at all, leaves an empty profile rather than the last
        // one.
        if (cache)
            setCacheText(*cache);
        else
            settings_->remove(HVUserProfileManager::kProfileDataKey);
        service_->scriptFault("profile", {{"kind", "status"}, {"status", 500}}, 3);
        // The refresh reports errors every time, whatever the cache holds.
        EXPECT_TRUE(refresh(false));
        EXPECT_FALSE(relaunched.profileData.get()) << cache.value_or("(none)");
    }
}

// refreshUserProfile(false) still computes expiry but hands nothing on. With true, the tunnel is
// disconnected before the delegate is told, and both happen before the completion.
TEST_F(HVUserProfileManagerTest, ExpiredSubscriptionIsHandedOnOnlyWhenAsked) {
    auto& manager = makeManager("expired@example.org");
    EXPECT_FALSE(refresh(false));
    ASSERT_TRUE(manager.profileData.get());
    EXPECT_TRUE(manager.isSubscriptionExpired());
    EXPECT_EQ(events_.list, std::vector<std::string>{"completion"});

    events_.list.clear();
    EXPECT_FALSE(refresh(true));
    EXPECT_EQ(events_.list, (std::vector<std::string>{"disconnect", "expired", "completion"}));

    // Without a delegate the tunnel is still stopped.
    events_.list.clear();
    // An empty value drops the delegate.
    manager.setDelegate({});
    EXPECT_FALSE(refresh(true));
    EXPECT_EQ(events_.list, (std::vector<std::string>{"disconnect", "completion"}));
}

// The answer decodes for the query but not for the record, so the published profile is emptied.
// Having no profile counts as expired, so the expiry path runs. The cache from the previous good
// refresh is kept, and the completion gets no errors.
TEST_F(HVUserProfileManagerTest, AnAnswerThatDoesNotDecodeClearsTheProfileButNotTheCache) {
    auto& manager = makeManager();
    ASSERT_FALSE(refresh(false));
    auto cached = cacheText();

    LogCapture log;
    events_.list.clear();
    // Valid for the query (authyEnabled is optional there), not for the profile record.
    service_->scriptFault("profile", {{"kind", "nullField"}, {"path", "me.authyEnabled"}});
    EXPECT_FALSE(refresh(true));
    EXPECT_FALSE(manager.profileData.get());
    EXPECT_EQ(cacheText(), cached);
    EXPECT_EQ(events_.list, (std::vector<std::string>{"disconnect", "expired", "completion"}));
    auto parsing = linesContaining(log, "Profile Parsing Error: ");
    ASSERT_EQ(parsing.size(), 1u);
    // The logged parsing error names the failing path as the decoder gives it.
    EXPECT_NE(parsing[0].find("me.authyEnabled"), std::string::npos);
}

TEST_F(HVUserProfileManagerTest, LogoutForgetsTheUser) {
    LogCapture log;
    auto& manager = makeManager();
    ASSERT_FALSE(refresh(false));
    ASSERT_TRUE(cacheText());
    std::vector<bool> publishedPresent;
    auto subscription = manager.profileData.subscribe(
        nullptr, [&](const auto& p) { publishedPresent.push_back(p.has_value()); });
    events_.list.clear();

    // logout clears the device keys, then the VPN location, then asks for the login screen. It
    // removes the token from config and secret store, deletes the cache and publishes an empty
    // profile.
    manager.logout();
    EXPECT_EQ(events_.list, (std::vector<std::string>{"clear keys", "clear location", "login"}));
    EXPECT_FALSE(config_->authToken());
    EXPECT_FALSE(secrets_.contains(HVConfig::kAuthTokenKey));
    EXPECT_FALSE(settings_->contains(HVUserProfileManager::kProfileDataKey));
    EXPECT_FALSE(manager.profileData.get());
    // true from the value already present at subscription, then false from logout.
    EXPECT_EQ(publishedPresent, (std::vector<bool>{true, false}));
    EXPECT_EQ(linesContaining(log, "[HVUserProfileManager] -> Logout -> Result: success(true)").size(), 1u);

    // The next user's failing first refresh shows nothing of the previous one.
    auto& next = makeManager("basic@example.org");
    service_->scriptFault("profile", {{"kind", "status"}, {"status", 500}}, 3);
    EXPECT_TRUE(refresh(true));
    EXPECT_FALSE(next.profileData.get());
}

// logout runs while the refresh request is outstanding. The late answer is neither published nor
// cached, the completion sees no errors, and no expiry calls follow.
TEST_F(HVUserProfileManagerTest, ARefreshUnderWayAtLogoutBringsNothingBack) {
    auto& manager = makeManager();
    bool done = false;
    std::optional<ApiErrors> errors;
    manager.refreshUserProfile(true, [&](std::optional<ApiErrors> e) {
        errors = std::move(e);
        done = true;
    });
    manager.logout(); // answers at once; the refresh is still on the wire
    ASSERT_TRUE(spinUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_FALSE(errors);
    EXPECT_FALSE(manager.profileData.get());
    EXPECT_FALSE(settings_->contains(HVUserProfileManager::kProfileDataKey));
    EXPECT_EQ(events_.list, (std::vector<std::string>{"clear keys", "clear location", "login"}));
}

// The dashboard's sign-out goes to the facade alone; the user's profile, its cache and the device keys
// used to stay behind for the next user.
TEST_F(HVUserProfileManagerTest, LogoutThroughTheFacadeAloneForgetsTheUserToo) {
    auto& manager = makeManager();
    ASSERT_FALSE(refresh(false));
    ASSERT_TRUE(cacheText());
    events_.list.clear();
    bool refreshed = false;
    // Started before the facade's logout, so its answer arrives afterwards and must be dropped as
    // well.
    manager.refreshUserProfile(false, [&](auto) { refreshed = true; }); // still on the wire at logout

    bool answered = false;
    // The facade answers synchronously here, because answered is checked right after the call
    // without waiting.
    datalayer_->logout([&](HVDatalayerResult<bool> result) {
        answered = result.isSuccess();
        // Already forgotten when the caller hears of the logout.
        EXPECT_FALSE(settings_->contains(HVUserProfileManager::kProfileDataKey));
        EXPECT_FALSE(manager.profileData.get());
    });
    EXPECT_TRUE(answered);
    ASSERT_TRUE(spinUntil([&] { return refreshed; }, std::chrono::seconds(30)));
    EXPECT_FALSE(manager.profileData.get());
    EXPECT_FALSE(settings_->contains(HVUserProfileManager::kProfileDataKey));
    // The location and the login screen stay the caller's business.
    EXPECT_EQ(events_.list, (std::vector<std::string>{"clear keys"}));
}

TEST_F(HVUserProfileManagerTest, AnswersAfterTheManagerIsGoneAreDropped) {
    makeManager();
    // The second request is answered well after the first, so once it is in, so is the first.
    service_->scriptFault("profile", {{"kind", "delay"}, {"delayMs", 0}});
    service_->scriptFault("profile", {{"kind", "delay"}, {"delayMs", 500}});
    bool called = false;
    manager_->refreshUserProfile(true, [&](auto) { called = true; });
    // The manager is destroyed while its request is still outstanding.
    manager_.reset();
    bool later = false;
    datalayer_->profile([&](auto) { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }, std::chrono::seconds(30)));
    // Neither the completion nor any neighbour is called for the answer that arrives after the
    // manager is gone.
    EXPECT_FALSE(called);
    EXPECT_TRUE(events_.list.empty());
}

// A profile with no me and an account holding only the given VPN availability and the subscription
// statuses, in order.
HVUserData profileWith(bool vpnAvailable, std::vector<std::string> statuses) {
    HVAccount account;
    account.usage.vpn.available = vpnAvailable;
    for (auto& s : statuses) {
        HVChargebeeSubscription sub;
        sub.status = std::move(s);
        account.subscriptions.push_back(std::move(sub));
    }
    return HVUserData{std::nullopt, account};
}

// Expired unless there is an account whose VPN is available and which has some subscription that
// is ACTIVE, IN_TRIAL or NON_RENEWING. Unlike HVAccount.active, any position counts, so
// {CANCELLED, ACTIVE} is not expired.
TEST(HVUserProfileManagerRules, SubscriptionExpiry) {
    testing::testApplication();
    struct Case {
        const char* what;
        std::optional<HVUserData> profile;
        bool expired;
    } cases[] = {
        {"no profile", std::nullopt, true},
        {"no account", HVUserData{}, true},
        {"VPN not available", profileWith(false, {"ACTIVE"}), true},
        {"no subscriptions", profileWith(true, {}), true},
        {"ACTIVE", profileWith(true, {"ACTIVE"}), false},
        {"IN_TRIAL", profileWith(true, {"IN_TRIAL"}), false},
        {"NON_RENEWING", profileWith(true, {"NON_RENEWING"}), false},
        {"PAUSED", profileWith(true, {"PAUSED"}), true},
        {"FUTURE", profileWith(true, {"FUTURE"}), true},
        {"CANCELLED", profileWith(true, {"CANCELLED"}), true},
        {"lower case", profileWith(true, {"active"}), true},
        {"unknown text", profileWith(true, {"LIFETIME"}), true},
        {"second one valid", profileWith(true, {"CANCELLED", "ACTIVE"}), false},
    };
    // Never written: nothing here sends a request or changes a setting.
    SettingsStore settings(fs::temp_directory_path() / "hv-profile-rules-unused" / "settings.json");
    SecretStoreFake secrets;
    auto config = std::make_shared<HVConfig>(secrets, settings);
    HVDatalayer datalayer(config);
    Events events;
    RecordingVPN vpn(events);
    RecordingKeys keys(events);
    // Built with an empty delegate. Setting profileData directly drives isSubscriptionExpired
    // without any refresh.
    HVUserProfileManager manager(datalayer, {}, vpn, keys, settings);
    for (const auto& c : cases) {
        manager.profileData.set(c.profile);
        EXPECT_EQ(manager.isSubscriptionExpired(), c.expired) << c.what;
    }
    // Checking expiry calls neither the VPN nor the key neighbours.
    EXPECT_TRUE(events.list.empty());
}

} // namespace
} // namespace hv
