/*
 * Tests the service's download, TLS and crash-intake endpoints as an outside HTTPS client sees
 * them. clientFor builds a client that trusts only the fixture's CA file, and appRecord reads the
 * macOS app record through the stored appVersion GraphQL document. Each test starts its own
 * ServiceFixture, changes it through admin calls or scripted faults, then checks the replies. The
 * crash test builds its request bodies with envelope().
 */
#include "Crypto.h"
#include "Documents.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

using hv::service::clientDocuments;
using hv::service::sha256Hex;
using hv::testing::ServiceFixture;
using nlohmann::json;

// Verification is switched on with only the fixture's CA file as trust root, so every request made
// through this client also checks the server certificate chain.
std::unique_ptr<httplib::SSLClient> clientFor(const ServiceFixture& svc) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", svc.port());
    client->set_ca_cert_path(svc.caFile().c_str());
    client->enable_server_certificate_verification(true);
    return client;
}

// Queries with os "macos" and returns data.app, the record holding downloadUrl, updateUrl and
// checksum.
json appRecord(const ServiceFixture& svc) {
    return svc.graphql("appVersion", clientDocuments().at("appVersion"), {{"os", "macos"}})
        .body["data"]["app"];
}

TEST(ServiceDownloads, PackageMatchesTheChecksumThatAppVersionAnswers) {
    ServiceFixture svc;
    // Each package is published in turn through the admin endpoint, and the record must then point
    // at that package; SCOPED_TRACE names the package in any failure.
    for (const std::string package : {"Halvern-1.2.0.pkg", "Halvern-1.3.0-big.pkg"}) {
        SCOPED_TRACE(package);
        svc.admin("POST", "/admin/apps/macos", {{"package", package}});
        json app = appRecord(svc);
        ASSERT_TRUE(app["downloadUrl"].is_string());
        std::string url = app["downloadUrl"];
        EXPECT_EQ(url, svc.baseUrl() + "/downloads/" + package);
        EXPECT_EQ(app["updateUrl"], url);
        auto client = clientFor(svc);
        // The URL is absolute, and the client already holds host and port, so only the path is
        // requested, e.g. "/downloads/Halvern-1.2.0.pkg".
        auto r = client->Get(url.substr(svc.baseUrl().size()).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        // The published checksum must be the SHA-256 hex of the bytes actually served, and a
        // 32-byte digest gives 64 hex digits.
        EXPECT_EQ(app["checksum"], sha256Hex(r->body));
        EXPECT_EQ(app["checksum"].get<std::string>().size(), 64u);
    }
}

TEST(ServiceDownloads, FaultsAndOverridesReachTheUpdater) {
    ServiceFixture svc;
    auto client = clientFor(svc);
    const std::string path = "/downloads/Halvern-1.2.0.pkg";
    // Baseline body fetched before any fault, so tampering and the later return to normal can both
    // be told apart from it.
    const std::string real = client->Get(path.c_str())->body;

    svc.scriptFault("download", {{"kind", "status"}, {"status", 404}});
    EXPECT_EQ(client->Get(path.c_str())->status, 404);
    // The assertion two requests later expects the real body again, so a scripted fault applies
    // only to the next download.
    svc.scriptFault("download", {{"kind", "body"}, {"body", "tampered"}});
    auto tampered = client->Get(path.c_str());
    EXPECT_EQ(tampered->status, 200);
    EXPECT_NE(sha256Hex(tampered->body), sha256Hex(real));
    EXPECT_EQ(client->Get(path.c_str())->body, real);
    EXPECT_EQ(client->Get("/downloads/Halvern-9.9.pkg")->status, 404);
    // Four requests reached this path: baseline, 404, tampered and restored; the 9.9 request used
    // another path and is not counted.
    EXPECT_EQ(svc.admin("GET", "/admin/requests?path=" + path)["requests"].size(), 4u);

    // A redirect that ends in 404, as an updater meets it.
    svc.scriptFault(
        "download",
        {{"kind", "status"}, {"status", 302}, {"headers", {{"Location", "/downloads/gone.pkg"}}}});
    // Following is switched on so the 302 is chased to the missing file, then switched off so
    // later calls see raw statuses.
    client->set_follow_location(true);
    auto redirected = client->Get(path.c_str());
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status, 404);
    client->set_follow_location(false);

    svc.scriptFault("download", {{"kind", "drop"}});
    // A dropped connection gives no response at all, so the Result tests false instead of holding
    // a status.
    EXPECT_FALSE(client->Get(path.c_str()));

    // The seed (or a patch) can publish a missing or wrong checksum.
    svc.admin("POST", "/admin/apps/macos",
              {{"checksum", nullptr}, {"updateUrl", "https://example.org/x.pkg"}});
    // With the checksum nulled and updateUrl moved elsewhere, downloadUrl must still be a string,
    // so the two URLs are published separately.
    json app = appRecord(svc);
    EXPECT_TRUE(app["checksum"].is_null());
    EXPECT_EQ(app["updateUrl"], "https://example.org/x.pkg");
    EXPECT_TRUE(app["downloadUrl"].is_string());
}

TEST(ServiceTls, ServerCertificateChainsToTheWrittenCaOnly) {
    ServiceFixture svc;
    auto trusted = clientFor(svc);
    EXPECT_TRUE(trusted->Get("/downloads/Halvern-1.2.0.pkg"));

    httplib::SSLClient stranger("127.0.0.1", svc.port());
    // This client trusts only the system bundle at that path, so it must fail with a certificate
    // verification error rather than a connection error.
    stranger.set_ca_cert_path("/etc/ssl/certs/ca-certificates.crt");
    stranger.enable_server_certificate_verification(true);
    auto r = stranger.Get("/downloads/Halvern-1.2.0.pkg");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error(), httplib::Error::SSLServerVerification);
}

// Builds a newline-separated envelope: a header line with the event id, an event item header whose
// length is the event payload's byte count (52 for a four-character id), the payload, then a
// user_report item with no length and its feedback payload.
std::string envelope(const std::string& eventId) {
    std::string event = R"({"event_id":")" + eventId + R"(","level":"error","message":"boom"})";
    std::string feedback = R"({"comments":"it broke","email":""})";
    return R"({"event_id":")" + eventId +
           R"(","sent_at":"2026-12-13T10:00:00Z"})"
           "\n" +
           R"({"type":"event","length":)" + std::to_string(event.size()) + "}\n" + event + "\n" +
           R"({"type":"user_report"})"
           "\n" +
           feedback + "\n";
}

TEST(ServiceCrashIntake, AcceptsEnvelopesWithTheProjectKeyAndListsThem) {
    ServiceFixture svc;
    auto client = clientFor(svc);
    const std::string key = "0123456789abcdef0123456789abcdef";
    httplib::Headers auth = {
        {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=halvern/1.0, sentry_key=" + key}};

    struct Case {
        std::string name, path;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    // Only the first two cases pass auth for project 4242 with a valid body; a valid key on
    // another project gives 404, and a malformed body with good auth gives 400.
    const std::vector<Case> cases = {
        {"key in header", "/api/4242/envelope/", auth, envelope("aaaa"), 200},
        {"key in query",
         "/api/4242/envelope/?sentry_key=" + key + "&sentry_version=7",
         {},
         envelope("bbbb"),
         200},
        {"wrong key",
         "/api/4242/envelope/",
         {{"X-Sentry-Auth", "Sentry sentry_key=ffff"}},
         envelope("cccc"),
         401},
        {"no key", "/api/4242/envelope/", {}, envelope("dddd"), 401},
        {"other project", "/api/7/envelope/", auth, envelope("eeee"), 404},
        {"not an envelope", "/api/4242/envelope/", auth, "{{{\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = client->Post(c.path.c_str(), c.headers, c.body, "application/x-sentry-envelope");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
    }

    // Only the two accepted envelopes are stored, in arrival order, each as its header plus items
    // that pair an item header with its parsed payload.
    json stored = svc.crashReports();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["header"]["event_id"], "aaaa");
    EXPECT_EQ(stored[1]["header"]["event_id"], "bbbb");
    ASSERT_EQ(stored[0]["items"].size(), 2u);
    EXPECT_EQ(stored[0]["items"][0]["header"]["type"], "event");
    EXPECT_EQ(stored[0]["items"][0]["payload"]["message"], "boom");
    EXPECT_EQ(stored[0]["items"][1]["payload"]["comments"], "it broke");
    // The admin DELETE empties the store.
    svc.admin("DELETE", "/admin/crash-reports");
    EXPECT_TRUE(svc.crashReports().empty());
}

} // namespace
