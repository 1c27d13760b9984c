/*
 * Checks the crash-report client against a local test service that records every envelope it gets
 * and can be scripted to fail. Each fixture test builds options that point at the service's port,
 * CA file and a cache folder inside its own temporary folder. It then starts a client, captures
 * something, and turns the event loop until no request is in flight. Finally it reads the received
 * items back by type. The crash tests run a separate crasher process that leaves `.hvcrash`
 * records in the cache, and a later client start sends those records and removes them.
 */
#include "platform/CrashReportClient.h"

#include "QtTestSupport.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <thread>

namespace hv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::spinUntil;

// The key part of every DSN built here. The parse test shows it comes back as `publicKey`.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// Lists the crash records in `folder`, in directory order and not sorted. Because the `error_code`
// overload is used, a folder that does not exist gives an empty list instead of throwing.
std::vector<fs::path> crashFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".hvcrash")
            files.push_back(entry.path());
    }
    return files;
}

// The service is reached through the static `service_`, which the static `dsn()` also uses, so one
// service instance serves every test of the suite.
class CrashReportClientTest : public testing::ServiceTestSuite {
protected:
    // The service outlives each test, so its recorded reports and scripted faults are cleared
    // first. Otherwise one test's envelopes or 503s would leak into the next.
    void SetUp() override {
        service_->admin("DELETE", "/admin/crash-reports");
        service_->clearFaults();
    }

    static std::string dsn() {
        return "https://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(service_->port()) + "/4242";
    }
    // The cache folder is only named here, not created. The no-DSN test relies on that to show a
    // disabled client never creates it. `caFile` lets the client verify the local service's TLS
    // certificate.
    CrashReportOptions options() const {
        CrashReportOptions options;
        options.dsn = dsn();
        options.environment = "production";
        options.release = "Halvern@1.0.0+1";
        options.sendDefaultPii = true;
        options.caFile = service_->caFile();
        options.cacheDirectory = (cache_.path / "reports").string();
        options.osContext = {{"name", "Linux"}};
        return options;
    }
    // True once nothing is in flight. Tests assert it, so a request that never finishes fails the
    // test instead of leaving a partial record to be read.
    static bool settle(CrashReportClient& client) {
        return spinUntil([&] { return client.requestsInFlight() == 0; });
    }
    // Received items of one type, in arrival order.
    static std::vector<json> received(const std::string& type) {
        // Envelopes are flattened in the order the service recorded them, keeping only the
        // payloads whose item header type matches.
        std::vector<json> items;
        for (const auto& envelope : service_->crashReports()) {
            for (const auto& item : envelope["items"]) {
                if (item["header"]["type"] == type)
                    items.push_back(item["payload"]);
            }
        }
        return items;
    }

    TempDir cache_;
};

TEST(CrashReportDsnTest, ParsesTheProjectKeyUrlAndRefusesAnythingElse) {
    struct Case {
        const char* dsn;
        const char* envelopeUrl; // nullptr: refused
    };
    const Case cases[] = {
        {"https://0123abcd@ingest.example.org/42", "https://ingest.example.org/api/42/envelope/"},
        {"https://0123abcd@127.0.0.1:8443/42", "https://127.0.0.1:8443/api/42/envelope/"},
        {"https://0123abcd@example.org/relay/path/42/", "https://example.org/relay/path/api/42/envelope/"},
        {"http://0123abcd@ingest.example.org/42", nullptr}, // the report would travel in the clear
        {"https://ingest.example.org/42", nullptr},         // no key
        {"https://0123abcd@ingest.example.org/", nullptr},  // no project
        {"https://0123abcd@ingest.example.org/42?x=1", nullptr},
        {"https://0123abcd@ingest example.org/42", nullptr},
        {"", nullptr},
    };
    // A refused DSN gives an empty optional; the `http` scheme, a missing key or project, a query,
    // a space in the host and the empty string are all refused.
    for (const auto& c : cases) {
        const auto dsn = CrashReportDsn::parse(c.dsn);
        if (c.envelopeUrl) {
            ASSERT_TRUE(dsn) << c.dsn;
            EXPECT_EQ(dsn->envelopeUrl(), c.envelopeUrl);
            EXPECT_EQ(dsn->publicKey, "0123abcd");
        } else {
            EXPECT_FALSE(dsn) << c.dsn;
        }
    }
}

// With no DSN the client reports itself disabled, capture calls return an empty id, and no request
// is queued.
TEST_F(CrashReportClientTest, WithoutADsnNothingIsRecordedOrSent) {
    CrashReportOptions off = options();
    off.dsn.clear();
    CrashReportClient client(off);
    client.start();
    EXPECT_FALSE(client.isEnabled());
    EXPECT_EQ(client.captureMessage("hello"), "");
    EXPECT_EQ(client.captureError("Tunnel Operation", 1005, {}), "");
    EXPECT_EQ(client.requestsInFlight(), 0);
    EXPECT_FALSE(fs::exists(off.cacheDirectory));
    // Lets any send that might have been queued run before the record is checked for emptiness.
    QCoreApplication::processEvents();
    EXPECT_TRUE(service_->crashReports().empty());
}

// The domain becomes the exception type and the code becomes `Code: 1005`. The extra map lands
// under the `user info` context, and the scope's tags and user are copied onto the event.
TEST_F(CrashReportClientTest, AnErrorCarriesDomainCodeDescriptionAndTheScope) {
    CrashReportClient client(options());
    client.start();
    client.configureScope([](CrashReportScope& scope) {
        scope.tags = {{"APP", "Halvern-ios"}, {"Id", "u1"}};
        scope.user = CrashReportUser{"u1", "ada@example.org", "ada@example.org"};
    });
    const std::string id = client.captureError("Tunnel Operation", 1005, {{"description", "up failed"}});
    ASSERT_TRUE(settle(client));

    const auto envelopes = service_->crashReports();
    ASSERT_EQ(envelopes.size(), 1u);
    // The id returned by the capture call is both the envelope header's `event_id` and the event's
    // own.
    EXPECT_EQ(envelopes[0]["header"]["event_id"], id);
    const auto events = received("event");
    ASSERT_EQ(events.size(), 1u);
    const json& event = events[0];
    EXPECT_EQ(event["event_id"], id);
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["release"], "Halvern@1.0.0+1");
    EXPECT_EQ(event["exception"]["values"][0]["type"], "Tunnel Operation");
    EXPECT_EQ(event["exception"]["values"][0]["value"], "Code: 1005");
    EXPECT_EQ(event["contexts"]["user info"], (json{{"description", "up failed"}}));
    EXPECT_EQ(event["contexts"]["os"]["name"], "Linux");
    EXPECT_EQ(event["tags"], (json{{"APP", "Halvern-ios"}, {"Id", "u1"}}));
    EXPECT_EQ(event["user"]["id"], "u1");
    EXPECT_EQ(event["user"]["email"], "ada@example.org");
    EXPECT_EQ(event["user"]["username"], "ada@example.org");
}

// With the cap at 2, three breadcrumbs leave the last two. Clearing the scope afterwards also
// drops user, tags and the breadcrumb trail from the next event.
TEST_F(CrashReportClientTest, AMessageCarriesTheBreadcrumbTrailAndAClearedScopeCarriesNothing) {
    CrashReportOptions capped = options();
    capped.maxBreadcrumbs = 2;
    CrashReportClient client(capped);
    client.start();
    client.configureScope([](CrashReportScope& scope) {
        scope.tags = {{"Id", "u1"}};
        scope.user = CrashReportUser{"u1", "ada@example.org", "ada@example.org"};
    });
    client.addBreadcrumb({{}, CrashReportLevel::Debug, "VPN tunnel Manager", "first"});
    client.addBreadcrumb({{}, CrashReportLevel::Debug, "VPN tunnel Manager", "Connection was cancelled."});
    client.addBreadcrumb({{}, CrashReportLevel::Debug, "Port", "third"});
    client.captureMessage("A connection was cancelled");
    ASSERT_TRUE(settle(client));
    client.configureScope([](CrashReportScope& scope) { scope.clear(); });
    client.captureMessage("after sign-out");
    ASSERT_TRUE(settle(client));

    const auto events = received("event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["message"]["formatted"], "A connection was cancelled");
    // A plain message is sent at level info, while a captured error is sent at level error.
    EXPECT_EQ(events[0]["level"], "info");
    const json& trail = events[0]["breadcrumbs"]["values"];
    ASSERT_EQ(trail.size(), 2u); // the oldest fell off the capped trail
    EXPECT_EQ(trail[0]["message"], "Connection was cancelled.");
    EXPECT_EQ(trail[0]["category"], "VPN tunnel Manager");
    EXPECT_EQ(trail[0]["level"], "debug");
    EXPECT_EQ(trail[1]["message"], "third");

    EXPECT_EQ(events[1]["message"]["formatted"], "after sign-out");
    EXPECT_FALSE(events[1].contains("user"));
    EXPECT_FALSE(events[1].contains("tags"));
    EXPECT_FALSE(events[1].contains("breadcrumbs"));
}

// The callback given to `captureEvent` changes the scope for that one event only. Feedback travels
// as a `user_report` item that names its event by id.
TEST_F(CrashReportClientTest, FeedbackIsLinkedToItsEventAndAScopeUpdateStaysWithThatEvent) {
    CrashReportClient client(options());
    client.start();
    CrashReportEvent event = CrashReportEvent::make(CrashReportLevel::Info);
    const std::string id =
        client.captureEvent(event, [](CrashReportScope& scope) { scope.tags["one-off"] = "1"; });
    client.captureFeedback({id, "Ada Lovelace", "ada@example.org", "It dropped twice"});
    client.captureMessage("later");
    ASSERT_TRUE(settle(client));

    const auto reports = received("user_report");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (json{{"event_id", id},
                                {"name", "Ada Lovelace"},
                                {"email", "ada@example.org"},
                                {"comments", "It dropped twice"}}));
    const auto events = received("event");
    ASSERT_EQ(events.size(), 2u);
    // Only the event whose id matches carries tags. The later message has none, because the
    // client's own scope was never given any.
    for (const auto& event : events) {
        const bool linked = event.value("event_id", "") == id;
        EXPECT_EQ(event.contains("tags"), linked) << event.dump();
    }
}

// The capture happens on a worker thread, but the send is only completed by the event loop that
// `settle` turns on the test's thread.
TEST_F(CrashReportClientTest, CapturingFromAnotherThreadSendsOnTheClientsThread) {
    CrashReportClient client(options());
    client.start();
    std::thread worker([&] { client.captureMessage("from a worker"); });
    worker.join();
    ASSERT_TRUE(settle(client));
    ASSERT_EQ(received("event").size(), 1u);
}

// `HV_CRASHER` runs the crasher program with this test's cache and DSN. Each run dies by the
// signal it is told to raise.
TEST_F(CrashReportClientTest, ACrashIsRecordedAtTheMomentAndSentAtTheNextStart) {
    const std::string cache = options().cacheDirectory;
    for (const char* how : {"segv", "abort"}) {
        SCOPED_TRACE(how);
        QProcess crasher;
        crasher.start(HV_CRASHER, {QString::fromStdString(cache), QString::fromStdString(dsn()), how});
        ASSERT_TRUE(crasher.waitForFinished(20000));
        EXPECT_EQ(crasher.exitStatus(), QProcess::CrashExit);
        // For a crash exit, QProcess reports the killing signal as the exit code.
        EXPECT_EQ(crasher.exitCode(), std::string(how) == "segv" ? SIGSEGV : SIGABRT);
    }
    ASSERT_EQ(crashFiles(cache).size(), 2u);
    // The dying process only writes its record, and the service has received nothing.
    EXPECT_TRUE(service_->crashReports().empty()); // nothing is sent from the dying process

    CrashReportClient nextStart(options());
    nextStart.start();
    ASSERT_TRUE(settle(nextStart));
    auto events = received("event");
    ASSERT_EQ(events.size(), 2u);
    // Arrival order of the two records is not fixed, so the events are sorted by exception type
    // before checking: SIGABRT before SIGSEGV.
    std::sort(events.begin(), events.end(), [](const json& a, const json& b) {
        return a["exception"]["values"][0]["type"] < b["exception"]["values"][0]["type"];
    });
    EXPECT_EQ(events[0]["exception"]["values"][0]["type"], "SIGABRT");
    EXPECT_EQ(events[1]["exception"]["values"][0]["type"], "SIGSEGV");
    for (const auto& event : events) {
        EXPECT_EQ(event["level"], "fatal");
        EXPECT_EQ(event["exception"]["values"][0]["mechanism"]["handled"], false);
        // Release, tags, user and breadcrumb come from the crashed run's scope, saved in the
        // record, not from this client's options.
        EXPECT_EQ(event["release"], "crasher@1"); // the crashed run's, not this one's
        EXPECT_EQ(event["tags"]["Id"], "user-7");
        EXPECT_EQ(event["user"]["email"], "ada@example.org");
        EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "about to crash");
        // A timestamp starting with 1970 would mean the crash time was never recorded.
        EXPECT_NE(event["timestamp"].get<std::string>().rfind("1970", 0), 0u);
    }
    EXPECT_TRUE(crashFiles(cache).empty());
}

TEST_F(CrashReportClientTest, AServiceThatIsDownCostsALogLineAndCrashRecordsStayBounded) {
    const std::string cache = options().cacheDirectory;
    fs::create_directories(cache);
    // Twelve crash records from earlier runs, oldest first.
    for (int i = 0; i < 12; ++i) {
        const fs::path file = fs::path(cache) / ("crash-" + std::to_string(i) + ".hvcrash");
        std::ofstream(file) << "HVCRASH 1\nsignal 11\ntime 1700000000\n{\"event_id\":\"e" << i << "\"}\n";
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 - i));
    }
    // A record cut off before its JSON line, which the client is expected to discard.
    std::ofstream(fs::path(cache) / "torn.hvcrash") << "HVCRASH 1\nsignal 11\n";

    // Every envelope request gets a 503 while this fault holds.
    service_->scriptFault("envelope", {{"kind", "status"}, {"status", 503}}, 100);
    {
        // The block ends the client before the cache is counted.
        CrashReportClient client(options());
        int refused = 0;
        QObject::connect(&client, &CrashReportClient::delivered,
                         [&](const QString&, bool accepted) { refused += !accepted; });
        client.start();
        client.captureMessage("while down");
        ASSERT_TRUE(settle(client));
        // Eleven refusals: the ten crash records kept within the bound plus the `while down`
        // message.
        EXPECT_EQ(refused, 11);
    }
    // The ten newest wait for a later start; the two oldest and the torn record are gone.
    auto left = crashFiles(cache);
    // Only ten records stay. The `while down` message is not among them, since the later start
    // delivers exactly ten events.
    EXPECT_EQ(left.size(), 10u);
    EXPECT_FALSE(fs::exists(fs::path(cache) / "crash-0.hvcrash"));
    EXPECT_FALSE(fs::exists(fs::path(cache) / "crash-1.hvcrash"));
    EXPECT_FALSE(fs::exists(fs::path(cache) / "torn.hvcrash"));

    // Back up: everything waiting is delivered once and removed.
    service_->clearFaults();
    CrashReportClient client(options());
    client.start();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(received("event").size(), 10u);
    EXPECT_TRUE(crashFiles(cache).empty());
}

// Nothing listens on port 1 of the local host, so delivery can only fail.
TEST_F(CrashReportClientTest, AnUnreachableServiceDoesNotBlockTheCaller) {
    CrashReportOptions unreachable = options();
    unreachable.dsn = std::string("https://") + kKey + "@127.0.0.1:1/4242";
    CrashReportClient client(unreachable);
    client.start();
    bool answered = false, accepted = true;
    QObject::connect(&client, &CrashReportClient::delivered, [&](const QString&, bool ok) {
        answered = true;
        accepted = ok;
    });
    client.captureMessage("nobody listens");
    // Right after the capture call returns, the request is still counted as in flight, which shows
    // the send is queued and not done before the call returns.
    EXPECT_EQ(client.requestsInFlight(), 1); // queued, not sent inline
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_FALSE(accepted);
}

} // namespace
} // namespace hv
