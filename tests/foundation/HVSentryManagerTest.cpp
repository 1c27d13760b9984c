/*
 * Drives HVSentryManager against the shared test service's crash-report endpoint and checks the
 * events, tags, user fields and feedback it sends. SetUp deletes the reports the service already
 * holds. It then writes into a fresh settings store a DSN aimed at the service's port, together
 * with the service's CA file. makeManager builds a manager from the standard options, with its
 * cache directory in the test's temporary folder. Each test reports through the manager and waits
 * with settle until the client has nothing in flight. It then reads back what arrived through
 * received, which flattens all stored envelopes into the payloads of one item type.
 */
#include "foundation/HVSentryManager.h"

#include "QtTestSupport.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "api/HVApiController.h"
#include "api/HVDeviceInfo.h"
#include "common/SettingsStore.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace hv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::spinUntil;
using Me = MeQuery::Data::Me;

// Builds the signed-in user record used throughout. The two-factor flag defaults to absent, which
// the first test expects to appear as the tag "0", while ada(true) gives "1".
Me ada(std::optional<bool> twoFactor = std::nullopt) {
    return Me("u-42", "Ada Lovelace", std::nullopt, "Ada", "Lovelace", "ada@example.org", twoFactor,
              std::nullopt);
}

class HVSentryManagerTest : public testing::ServiceTestSuite {
protected:
    void SetUp() override {
        // The service is shared across tests and keeps every report it received, so earlier
        // reports are deleted first; otherwise received would count them as well.
        service_->admin("DELETE", "/admin/crash-reports");
        settings_ = std::make_unique<SettingsStore>(folder_.path / "settings.json");
        // The DSN carries the service's port, so every report goes to the local service. The
        // trusted CA file is set as well, so the client accepts the service's certificate.
        settings_->set(HVSentryManager::kDsnKey, "https://0123456789abcdef0123456789abcdef@127.0.0.1:" +
                                                     std::to_string(service_->port()) + "/4242");
        settings_->set(HVApiController::kTrustedCAFileKey, service_->caFile());
    }

    std::unique_ptr<HVSentryManager> makeManager() {
        CrashReportOptions options = HVSentryManager::standardOptions(*settings_);
        // Only the cache directory is changed from the standard options, so reports the client
        // keeps on disk land inside the test's temporary folder.
        options.cacheDirectory = (folder_.path / "crashes").string();
        return std::make_unique<HVSentryManager>(std::make_shared<HVLoggerManager>(), options);
    }
    static bool settle(HVSentryManager& manager) {
        // Gives back spinUntil's result, so false means requests were still in flight when waiting
        // gave up. Callers assert on it before reading the service.
        return spinUntil([&] { return manager.client().requestsInFlight() == 0; });
    }
    static std::vector<json> received(const std::string& type) {
        // Walks every stored envelope and keeps the payload of each item whose header type
        // matches, such as "event" or "user_report", in the order the service lists them.
        std::vector<json> items;
        for (const auto& envelope : service_->crashReports())
            for (const auto& item : envelope["items"])
                if (item["header"]["type"] == type)
                    items.push_back(item["payload"]);
        return items;
    }

    TempDir folder_;
    std::unique_ptr<SettingsStore> settings_;
};

// One error is logged while signed in, then the scope is cleared and a log and a feedback follow.
// The first event must carry the identity; the two later ones carry neither user nor tags.
TEST_F(HVSentryManagerTest, ReportsCarryTheIdentityWhileSignedInAndNoneAfterLogout) {
    auto manager = makeManager();
    manager->configureScope(MeQuery::Data(ada()));
    ASSERT_TRUE(manager->profile());
    manager->log("up failed", "Tunnel Operation", 1005);
    ASSERT_TRUE(settle(*manager));

    auto events = received("event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["environment"], "production");
    EXPECT_EQ(events[0]["exception"]["values"][0]["type"], "Tunnel Operation");
    // The code 1005 becomes the exception value text "Code: 1005", while the message goes into the
    // "user info" context.
    EXPECT_EQ(events[0]["exception"]["values"][0]["value"], "Code: 1005");
    EXPECT_EQ(events[0]["contexts"]["user info"], (json{{"description", "up failed"}}));
    // The tags are compared as one whole object, so any extra or missing device or identity tag
    // fails the test.
    const json expectedTags = {{"Arch", HVDeviceInfo::hardware()},
                               {"BundleID", HVDeviceInfo::bundleId()},
                               {"os", HVDeviceInfo::os()},
                               {"osVersion", HVDeviceInfo::osVersion()},
                               {"APP", "Halvern-ios"},
                               {"Id", "u-42"},
                               {"Email", "ada@example.org"},
                               {"FirstName", "Ada"},
                               {"LastName", "Lovelace"},
                               {"Name", "Ada Lovelace"},
                               {"TwoFactorAuthEnabled", "0"}}; // the flag is absent
    EXPECT_EQ(events[0]["tags"], expectedTags);
    EXPECT_EQ(events[0]["user"]["id"], "u-42");
    EXPECT_EQ(events[0]["user"]["email"], "ada@example.org");
    // The e-mail address serves as both email and username.
    EXPECT_EQ(events[0]["user"]["username"], "ada@example.org");

    manager->clearScope();
    manager->log("User successfully authorized on app startup");
    bool completed = false;
    // Feedback given no event creates an event of its own, which is why three events are expected
    // below: two logs plus the feedback's event.
    manager->feedback("after logout", std::nullopt, [&] { completed = true; });
    ASSERT_TRUE(settle(*manager));
    ASSERT_TRUE(spinUntil([&] { return completed; }));

    events = received("event");
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_FALSE(events[i].contains("user")) << events[i].dump();
        EXPECT_FALSE(events[i].contains("tags")) << events[i].dump();
        // Searches the whole serialized event, so the address turning up under any key fails the
        // test.
        EXPECT_EQ(events[i].dump().find("ada@example.org"), std::string::npos);
    }
    const auto feedback = received("user_report");
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback[0]["comments"], "after logout");
    // After clearScope, the feedback's name and email are sent as empty strings rather than left
    // out.
    EXPECT_EQ(feedback[0]["name"], "");
    EXPECT_EQ(feedback[0]["email"], "");
}

// Neither a missing answer nor an answer without a user sets anything. A scope that is already set
// also survives a later answer without a user.
TEST_F(HVSentryManagerTest, AnAnswerWithoutAUserSetsNothing) {
    auto manager = makeManager();
    manager->configureScope(std::nullopt);
    manager->configureScope(MeQuery::Data(std::optional<Me>{}));
    EXPECT_FALSE(manager->profile());
    EXPECT_TRUE(manager->client().scope().tags.empty()); // no device tags on their own either
    EXPECT_FALSE(manager->client().scope().user);

    manager->configureScope(MeQuery::Data(ada(true)));
    EXPECT_EQ(manager->client().scope().tags.at("TwoFactorAuthEnabled"), "1");
    manager->configureScope(MeQuery::Data(std::optional<Me>{})); // leaves the scope as it was
    EXPECT_EQ(manager->client().scope().tags.at("Id"), "u-42");
}

TEST_F(HVSentryManagerTest, FeedbackIsLinkedToItsEventAndNamesTheSignedInUser) {
    auto manager = makeManager();
    manager->feedback("before sign-in");
    manager->configureScope(MeQuery::Data(ada()));
    // The caller's own event; its id is kept so the feedback can be matched to it.
    CrashReportEvent event = CrashReportEvent::make(CrashReportLevel::Warning);
    const std::string given = event.eventId;
    manager->feedback("with my event", event);
    ASSERT_TRUE(settle(*manager));

    const auto events = received("event");
    const auto feedback = received("user_report");
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(feedback.size(), 2u);
    // Both lists are indexed by comment and by event id, because the order in which items arrive
    // is not checked.
    std::map<std::string, json> byComment, eventById;
    for (const auto& f : feedback)
        byComment[f["comments"]] = f;
    for (const auto& e : events)
        eventById[e["event_id"]] = e;

    const json& anonymous = byComment.at("before sign-in");
    EXPECT_EQ(anonymous["name"], "");
    EXPECT_EQ(anonymous["email"], "");
    ASSERT_TRUE(eventById.count(anonymous["event_id"]));
    EXPECT_EQ(eventById[anonymous["event_id"]]["level"], "info"); // a new info-level event

    const json& named = byComment.at("with my event");
    // Feedback given an event reuses that event's id instead of creating a new one, and the event
    // keeps its warning level.
    EXPECT_EQ(named["event_id"], given);
    // This feedback is sent after configureScope, so its name and email come from the signed-in
    // user.
    EXPECT_EQ(named["name"], "Ada Lovelace");
    EXPECT_EQ(named["email"], "ada@example.org");
    EXPECT_EQ(eventById.at(given)["level"], "warning");
}

TEST_F(HVSentryManagerTest, BreadcrumbsAndClassLevelReportsGoThroughTheLiveManager) {
    // logShared reports through whichever manager is live at the time. Exactly two events are
    // expected, so this call, made before any manager exists, sends nothing.
    HVSentryManager::logShared("no manager yet"); // nothing to report through: nothing happens
    auto manager = makeManager();
    manager->breadCrumb("VPN tunnel Manager", "Connection was cancelled.");
    HVSentryManager::logShared("A connection was cancelled");
    HVSentryManager::logShared("not an IP", "User IP Address", 1002);
    ASSERT_TRUE(settle(*manager));

    const auto events = received("event");
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        // Only the first breadcrumb is checked. Both events carry the one recorded on the manager
        // before them, at debug level.
        const json& crumb = event["breadcrumbs"]["values"][0];
        EXPECT_EQ(crumb["category"], "VPN tunnel Manager");
        EXPECT_EQ(crumb["message"], "Connection was cancelled.");
        EXPECT_EQ(crumb["level"], "debug");
    }
}

TEST_F(HVSentryManagerTest, WithoutAConfiguredDsnNothingIsReported) {
    // The DSN is removed before the manager is built, so the client starts disabled. Feedback
    // still calls its completion, and the service receives nothing.
    settings_->remove(HVSentryManager::kDsnKey);
    auto manager = makeManager();
    EXPECT_FALSE(manager->client().isEnabled());
    manager->configureScope(MeQuery::Data(ada()));
    manager->log("up failed", "Tunnel Operation", 1005);
    bool completed = false;
    manager->feedback("nobody reads this", std::nullopt, [&] { completed = true; });
    ASSERT_TRUE(spinUntil([&] { return completed; }));
    EXPECT_TRUE(service_->crashReports().empty());
}

} // namespace
} // namespace hv
