/*
 * Tests the GraphQL service that the client talks to, through a fixture that runs the service and
 * sends each named operation with the client's own document text. Most tests share one fixture
 * created on first use, so they see a single seeded set of accounts, and a test that changes an
 * account must leave it usable for the others. The fault tests each start their own fixture,
 * because scripted faults and the request log persist across requests. shapeMismatch compares a
 * reply's data with a shape written as JSON whose leaves name a type, and it returns an empty
 * string when they agree.
 */
#include "Documents.h"
#include "ServiceFixture.h"
#include "ShapeCheck.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using hv::service::clientDocuments;
using hv::testing::ServiceFixture;
using hv::testing::shapeMismatch;
using nlohmann::json;

// The exception name the service puts in extensions when a token is missing, made up or revoked.
const char* const kUnauthorized = "Rails::GraphQL::UnauthorizedFieldError";
const std::string kKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg="; // any 32 bytes in base64

// Function-local static: the service starts on the first call and is shared by every ServiceApi
// test. State that one test changes, such as a revoked token or a grant, stays for the tests that
// run later.
ServiceFixture& service() {
    static ServiceFixture s; // one service for the read-mostly tests of this file
    return s;
}

// Looks up the document by operation name, and at throws for a name the client has no document
// for. An empty token sends no Authorization header, as the request log test shows.
ServiceFixture::Reply send(const std::string& op, const json& vars = json::object(),
                           const std::string& token = {}) {
    return service().graphql(op, clientDocuments().at(op), vars, token);
}

// Shapes shared by several cases below: the usage counters and the user record.
const json kTracker = {
    {"__typename", "TrackerLimit"}, {"current", "integer"}, {"limit", "integer"}, {"available", "bool"}};
const json kMe = {{"__typename", "User"}, {"id", "string"},          {"name", "string"},
                  {"token", "string?"},   {"firstName", "string"},   {"lastName", "string"},
                  {"email", "string"},    {"authyEnabled", "bool?"}, {"deletionRequestedAt", "string?"}};

// One operation's variables, whether it is sent with the signed-in token, and the shape its
// reply's data must have.
struct ShapeCase {
    std::string op;
    json variables;
    bool needsToken;
    json shape; // of "data"
};

// Every client document must appear among these cases: the loop after them fails for any operation
// that has no case.
TEST(ServiceApi, AnswersEveryOperationInTheClientsShape) {
    const std::vector<ShapeCase> cases = {
        {"authenticate",
         {{"user", {{"email", "ada@example.org"}, {"password", "correct horse battery staple"}}}},
         false,
         {{"authenticate", {{"__typename", "User"}, {"token", "string"}}}}},
        {"createUser",
         {{"user",
           {{"firstName", "New"},
            {"lastName", "User"},
            {"email", "shape-new@example.org"},
            {"password", "pw123456"}}}},
         false,
         {{"createUser", {{"__typename", "User"}, {"token", "string"}}}}},
        {"servers",
         json::object(),
         true,
         {{"servers", json::array({{{"__typename", "HvVpnServer"},
                                    {"id", "string"},
                                    {"publicKey", "string"},
                                    {"endpointIp", "string"},
                                    {"dns", "object"},
                                    {"status", "string"},
                                    {"datacenter",
                                     {{"?", true},
                                      {"__typename", "HvVpnDatacenter"},
                                      {"name", "string"},
                                      {"country", "string"},
                                      {"countryName", "string"},
                                      {"state", "string?"},
                                      {"city", "string"},
                                      {"distance", "number?"}}}}})}}},
        {"currentIp",
         json::object(),
         false,
         {{"currentIp",
           {{"__typename", "HvVpnIpInfo"},
            {"ip", "string"},
            {"country", "string"},
            {"countryName", "string"},
            {"city", "string"},
            {"state", "string"},
            {"stateCode", "string"},
            {"province", "string"},
            {"provinceCode", "string"},
            {"postalCode", "string"},
            {"latitude", "number"},
            {"longitude", "number"},
            {"isp", "string"},
            {"isSecure", "bool"}}}}},
        {"requestDetails",
         {{"serverId", "de-1"}, {"clientPublicKey", kKey}},
         true,
         {{"requestDetails",
           {{"__typename", "HvVpnAccess"},
            {"tunnelIp", "string"},
            {"server",
             {{"__typename", "HvVpnServer"},
              {"endpointIp", "string"},
              {"publicKey", "string"},
              {"dns", "object"}}}}}}},
        {"account",
         json::object(),
         true,
         {{"me",
           {{"__typename", "User"},
            {"id", "string"},
            {"email", "string"},
            {"deletionRequestedAt", "string?"}}},
          {"account",
           {{"__typename", "Account"},
            {"subscriptions",
             json::array(
                 {{{"__typename", "ChargebeeSubscription"}, {"id", "string"}, {"status", "string?"}}})},
            {"usage",
             {{"__typename", "AccountUsage"},
              {"vpn", {{"__typename", "TrackerLimit"}, {"available", "bool"}}},
              {"vpnPlus", {{"__typename", "TrackerLimit"}, {"available", "bool"}}}}}}}}},
        {"profile",
         json::object(),
         true,
         {{"me", kMe},
          {"account",
           {{"__typename", "Account"},
            {"id", "string"},
            {"active", "bool"},
            {"owner",
             {{"__typename", "User"},
              {"fullName", "string"},
              {"firstFamilyName", "string"},
              {"shortFullName", "string"},
              {"id", "string"},
              {"firstName", "string"},
              {"lastName", "string"},
              {"email", "string"},
              {"authyEnabled", "bool?"}}},
            {"customer",
             {{"__typename", "ChargebeeCustomer"},
              {"id", "string"},
              {"primaryPaymentSource",
               {{"?", true},
                {"__typename", "ChargebeePayment"},
                {"type", "string"},
                {"card", "object?"},
                {"paypal", "object?"}}}}},
            {"subscriptions",
             json::array({{{"__typename", "ChargebeeSubscription"},
                           {"status", "string?"},
                           {"nextBillingAt", "string?"},
                           {"finalPrice", "number"},
                           {"period", "object?"},
                           {"currencyCode", "string?"},
                           {"itemPrices", json::array({{{"__typename", "ChargebeeItemPrice"},
                                                        {"name", "string"},
                                                        {"period", "integer?"},
                                                        {"periodUnit", "string?"},
                                                        {"itemFamily",
                                                         {{"?", true},
                                                          {"__typename", "ChargebeeItemFamily"},
                                                          {"name", "string"}}}}})}}})},
            {"usage",
             {{"__typename", "AccountUsage"},
              {"vpn", kTracker},
              {"vpnPlus", kTracker},
              {"users", {{"__typename", "TrackerLimit"}, {"limit", "integer"}}},
              {"list", json::array({"string"})}}}}}}},
        {"me", json::object(), true, {{"me", kMe}}},
        {"forgotPassword", {{"email", " ada@example.org "}}, false, {{"forgotPassword", "bool"}}},
        {"requestDeletion", json::object(), true, {{"requestDeletion", "bool"}}},
        {"cancelDeletionRequest", json::object(), true, {{"cancelDeletionRequest", "bool"}}},
        {"appVersion",
         {{"os", "macos"}},
         false,
         {{"app",
           {{"__typename", "App"},
            {"id", "string"},
            {"name", "string"},
            {"version", "string"},
            {"checksum", "string?"},
            {"downloadUrl", "string?"},
            {"updateUrl", "string?"}}}}},
        // Two-factor set-up, in the order a user goes through it: the code, its check, the QR text.
        {"enable2fa",
         {{"input", {{"cellphone", "5550100"}, {"countryCode", "1"}}}},
         true,
         {{"enable2fa", "bool"}}},
        {"verify2fa", {{"token", "246810"}}, true, {{"verify2fa", "bool"}}},
        {"qrCode", json::object(), true, {{"qrCode", "string?"}}},
    };
    std::set<std::string> covered;
    // One sign-in serves every case that needs a token; the other cases send an empty token, so
    // the service answers them with no account.
    const std::string token = service().signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        auto reply = send(c.op, c.variables, c.needsToken ? token : "");
        EXPECT_EQ(reply.status, 200);
        ASSERT_TRUE(reply.body.is_object()) << reply.body;
        EXPECT_FALSE(reply.body.contains("errors")) << reply.body.dump();
        // An empty string means the data matched the shape; otherwise the text says where the two
        // differ.
        EXPECT_EQ(shapeMismatch(reply.body["data"], c.shape), "");
        covered.insert(c.op);
    }
    // Checks the cases against the client's documents, so a new client operation cannot go
    // untested.
    for (const auto& [op, doc] : clientDocuments())
        EXPECT_TRUE(covered.count(op)) << op << " has no shape case";
    // The two-factor step above made this account ask for a token at sign-in; the other tests of this
    // file sign it in without one.
    service().patchAccount("ada@example.org", {{"authyEnabled", false}});
}

// Needs at least three countries, at least one datacenter with a state and one without, and all
// four DNS tiers as strings on every server.
TEST(ServiceApi, ServerListHoldsCountriesStatesAndTheFourDnsTiers) {
    auto servers = send("servers", {}, service().signIn()).body["data"]["servers"];
    std::set<std::string> countries;
    bool someState = false, someWithout = false;
    for (const auto& s : servers) {
        countries.insert(s["datacenter"]["country"].get<std::string>());
        (s["datacenter"]["state"].is_null() ? someWithout : someState) = true;
        for (const char* tier : {"default", "ad_blocking", "malware_blocking", "ad_malware_blocking"})
            EXPECT_TRUE(s["dns"][tier].is_string()) << s.dump();
    }
    EXPECT_GE(countries.size(), 3u);
    EXPECT_TRUE(someState);
    EXPECT_TRUE(someWithout);
}

// Each protected operation must be refused with no data, both with no token and with a made-up
// one, and must succeed with a fresh sign-in. The account used here appears nowhere else in the
// file, because its tokens are revoked at the end.
TEST(ServiceApi, TokenIsRequiredWhereTheServiceAsksForOne) {
    const std::string fresh = service().signIn("basic@example.org");
    for (const char* op : {"servers", "requestDetails", "account", "profile", "me", "requestDeletion",
                           "cancelDeletionRequest"}) {
        SCOPED_TRACE(op);
        // requestDetails is the only operation in this list that takes variables; the others send
        // an empty object.
        json vars = std::string(op) == "requestDetails"
                        ? json{{"serverId", "de-1"}, {"clientPublicKey", kKey}}
                        : json::object();
        for (const std::string& token : {std::string(), std::string("not-a-token")}) {
            auto body = send(op, vars, token).body;
            ASSERT_TRUE(body["errors"].is_array()) << body;
            EXPECT_EQ(body["errors"][0]["extensions"]["exception"], kUnauthorized);
            EXPECT_TRUE(body["data"].is_null());
        }
        EXPECT_FALSE(send(op, vars, fresh).body.contains("errors"));
    }
    // A revoked token is refused like a made-up one.
    service().revokeTokens("basic@example.org");
    // The token that worked a moment ago is now refused, with the same exception as the invalid
    // ones.
    EXPECT_EQ(send("me", {}, fresh).body["errors"][0]["extensions"]["exception"], kUnauthorized);
}

TEST(ServiceApi, EverySignInIssuesItsOwnToken) {
    auto a = service().signIn("ADA@example.org"); // e-mail case does not matter
    auto b = service().signIn();
    // Two sign-ins of the same account give two different tokens, each at least 32 characters
    // long.
    EXPECT_NE(a, b);
    EXPECT_GE(a.size(), 32u);
    EXPECT_EQ(send("me", {}, a).body["data"]["me"]["email"], "ada@example.org");
    // The profile record is cached by the client in plain settings: no token inside it.
    EXPECT_TRUE(send("me", {}, b).body["data"]["me"]["token"].is_null());
    EXPECT_TRUE(send("profile", {}, b).body["data"]["me"]["token"].is_null());
}

// Each case goes through graphql with a document of its own, so requests the client would never
// build can be sent.
TEST(ServiceApi, RefusedRequestsGetGraphQLErrors) {
    struct Case {
        std::string name, op, document;
        json variables;
        std::string errorType; // empty: the error carries no error_type
    };
    const auto& docs = clientDocuments();
    // The first six cases are malformed requests whose errors carry no error_type; the rest are
    // refusals that name one.
    const std::vector<Case> cases = {
        {"unknown operation",
         "enable2fa",
         "mutation enable2fa($input: AuthyEnableInput!) {\n  enable2fa(input: $input)\n}",
         {{"input", json::object()}},
         ""},
        {"document defines another operation", "me", docs.at("servers"), json::object(), ""},
        {"query sent as mutation", "servers", "mutation servers { servers { id } }", json::object(), ""},
        {"missing variable", "appVersion", docs.at("appVersion"), json::object(), ""},
        {"variable of the wrong type", "forgotPassword", docs.at("forgotPassword"), {{"email", 7}}, ""},
        {"input without password",
         "authenticate",
         docs.at("authenticate"),
         {{"user", {{"email", "ada@example.org"}}}},
         ""},
        // An unknown address and a wrong password get one answer: it does not tell who has an account.
        {"wrong password",
         "authenticate",
         docs.at("authenticate"),
         {{"user", {{"email", "ada@example.org"}, {"password", "nope"}}}},
         "not_found"},
        {"unknown account",
         "authenticate",
         docs.at("authenticate"),
         {{"user", {{"email", "nobody@example.org"}, {"password", "x"}}}},
         "not_found"},
        {"disabled account",
         "authenticate",
         docs.at("authenticate"),
         {{"user", {{"email", "disabled@example.org"}, {"password", "correct horse battery staple"}}}},
         "disabled"},
        {"unconfirmed account",
         "authenticate",
         docs.at("authenticate"),
         {{"user", {{"email", "unconfirmed@example.org"}, {"password", "correct horse battery staple"}}}},
         "unconfirmed"},
        {"two-factor account without its token",
         "authenticate",
         docs.at("authenticate"),
         {{"user", {{"email", "authy@example.org"}, {"password", "correct horse battery staple"}}}},
         "authy"},
        // A right password still refused: the refusal is about the account, not the password.
        {"disabled account, wrong password",
         "authenticate",
         docs.at("authenticate"),
         {{"user", {{"email", "disabled@example.org"}, {"password", "nope"}}}},
         "not_found"},
        {"e-mail taken",
         "createUser",
         docs.at("createUser"),
         {{"user",
           {{"firstName", "A"}, {"lastName", "L"}, {"email", "ada@example.org"}, {"password", "pw123456"}}}},
         "email_taken"},
        {"unknown os", "appVersion", docs.at("appVersion"), {{"os", "amiga"}}, "not_found"},
    };
    // A refusal still comes back with HTTP status 200, and the reason is in the body's errors
    // array.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = service().graphql(c.op, c.document, c.variables);
        EXPECT_EQ(reply.status, 200);
        // Asserted, not just expected, because the next line reads the first error.
        ASSERT_TRUE(reply.body["errors"].is_array() && !reply.body["errors"].empty()) << reply.body;
        const json& first = reply.body["errors"][0];
        EXPECT_TRUE(first["message"].is_string());
        if (c.errorType.empty())
            EXPECT_FALSE(first.contains("extensions") && first["extensions"].contains("error_type"));
        else
            EXPECT_EQ(first["extensions"]["error_type"], c.errorType);
    }
}

// Worked case: one account asks twice for us-ny-1 with two different keys and gets the same
// address both times, while another account on that server gets a different one. The address is a
// single host, so it ends in /32.
TEST(ServiceApi, TunnelGrantsAreStablePerAccountAndServer) {
    auto grant = [](const std::string& token, const std::string& server, const std::string& key) {
        return send("requestDetails", {{"serverId", server}, {"clientPublicKey", key}}, token).body;
    };
    const std::string ada = service().signIn(), leaving = service().signIn("leaving@example.org");
    const std::string otherKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    auto first = grant(ada, "us-ny-1", kKey)["data"]["requestDetails"];
    auto again = grant(ada, "us-ny-1", otherKey)["data"]["requestDetails"]; // a renewed key keeps the address
    auto other = grant(leaving, "us-ny-1", kKey)["data"]["requestDetails"];
    EXPECT_EQ(first["tunnelIp"], again["tunnelIp"]);
    EXPECT_NE(first["tunnelIp"], other["tunnelIp"]);
    // substr takes the last three characters of the address, which must be /32.
    EXPECT_EQ(first["tunnelIp"].get<std::string>().substr(first["tunnelIp"].get<std::string>().size() - 3),
              "/32");

    // The server details in the grant must match that server's entry in the list.
    auto servers = send("servers", {}, ada).body["data"]["servers"];
    for (const auto& s : servers)
        if (s["id"] == "us-ny-1") {
            EXPECT_EQ(first["server"]["publicKey"], s["publicKey"]);
            EXPECT_EQ(first["server"]["endpointIp"], s["endpointIp"]);
            EXPECT_EQ(first["server"]["dns"], s["dns"]);
        }

    // The admin view must show one grant for this account and server, holding the newer key: the
    // second request replaced the key instead of adding a grant.
    auto grants = service().admin("GET", "/admin/grants")["grants"];
    int adaGrants = 0;
    for (const auto& g : grants)
        if (g["userId"] == "u-1001" && g["serverId"] == "us-ny-1") {
            ++adaGrants;
            EXPECT_EQ(g["publicKey"], otherKey);
        }
    EXPECT_EQ(adaGrants, 1);

    // Three error types: an unknown server id, a key too short to be one, and the account named
    // expired.
    EXPECT_EQ(grant(ada, "nowhere", kKey)["errors"][0]["extensions"]["error_type"], "not_found");
    EXPECT_EQ(grant(ada, "de-1", "short")["errors"][0]["extensions"]["error_type"], "invalid_public_key");
    EXPECT_EQ(
        grant(service().signIn("expired@example.org"), "de-1", kKey)["errors"][0]["extensions"]["error_type"],
        "vpn_not_available");
}

// Order matters here: withdrawing with nothing pending returns false, a request then sets
// deletionRequestedAt, and one withdrawal clears it again. The account is used only in this test,
// so no pending deletion is left on the shared service for the others.
TEST(ServiceApi, DeletionRequestCanBeWithdrawnOnce) {
    const std::string token = service().signIn("nosub@example.org");
    EXPECT_FALSE(send("cancelDeletionRequest", {}, token).body["data"]["cancelDeletionRequest"].get<bool>());
    EXPECT_TRUE(send("requestDeletion", {}, token).body["data"]["requestDeletion"].get<bool>());
    EXPECT_TRUE(send("me", {}, token).body["data"]["me"]["deletionRequestedAt"].is_string());
    EXPECT_TRUE(send("cancelDeletionRequest", {}, token).body["data"]["cancelDeletionRequest"].get<bool>());
    EXPECT_TRUE(send("me", {}, token).body["data"]["me"]["deletionRequestedAt"].is_null());
}

// A caller on loopback gets the seed's public address, which no user would be surprised to see; the
// source address of a caller elsewhere is checked over a real network by the WireGuard tests.
TEST(ServiceApi, CurrentIpAnswersALoopbackCallerWithTheSeedsPublicAddress) {
    // No variables and no token: currentIp needs no sign-in.
    auto ip = send("currentIp").body["data"]["currentIp"];
    EXPECT_EQ(ip["ip"], "198.51.100.37");
    EXPECT_EQ(ip["isSecure"], false);
    EXPECT_EQ(ip["countryName"], "Netherlands");
}

// Faults need a service of their own: the queue is shared by every request.
TEST(ServiceFaults, ScriptedFaultsHitTheNextRequestsOfTheirOperation) {
    // A fixture of its own, so the scripted faults and the request log start empty and never reach
    // the shared service.
    ServiceFixture svc;
    const std::string token = svc.signIn();
    const std::string doc = clientDocuments().at("servers");
    auto servers = [&] { return svc.graphql("servers", doc, json::object(), token); };

    // The last argument is a count: this fault hits the next two servers requests and is then used
    // up. A fault waits for its own operation, so the currentIp call in between takes only the
    // malformed fault. Trace: 500, malformed, 500, then 200 once both are used.
    svc.scriptFault("servers", {{"kind", "status"}, {"status", 500}}, 2);
    svc.scriptFault("currentIp", {{"kind", "malformed"}});
    EXPECT_EQ(servers().status, 500);
    EXPECT_EQ(svc.graphql("currentIp", clientDocuments().at("currentIp")).body.is_string(), true); // not JSON
    EXPECT_EQ(servers().status, 500);
    EXPECT_EQ(servers().status, 200);

    // Each fault is scripted for one request and checked, and the next request must then equal the
    // reply given with no fault.
    struct Case {
        json fault;
        std::function<void(const json&)> check;
    };
    const std::vector<Case> cases = {
        {{{"kind", "unauthorized"}, {"status", 401}},
         [](const json& b) { EXPECT_EQ(b["errors"][0]["extensions"]["exception"], kUnauthorized); }},
        {{{"kind", "graphqlError"}, {"message", "boom"}, {"errorType", "maintenance"}},
         [](const json& b) { EXPECT_EQ(b["errors"][0]["extensions"]["error_type"], "maintenance"); }},
        {{{"kind", "graphqlError"}, {"message", "plain"}},
         [](const json& b) { EXPECT_FALSE(b["errors"][0].contains("extensions")); }},
        {{{"kind", "graphqlError"}, {"errors", json::array()}, {"withData", true}},
         [](const json& b) {
             // An errors array that is present but empty, with the data still filled in.
             EXPECT_EQ(b["errors"], json::array());
             EXPECT_FALSE(b["data"]["servers"].empty());
         }},
        {{{"kind", "missingField"}, {"path", "servers.0.datacenter.state"}},
         [](const json& b) { EXPECT_FALSE(b["data"]["servers"][0]["datacenter"].contains("state")); }},
        {{{"kind", "nullField"}, {"path", "servers"}},
         [](const json& b) { EXPECT_TRUE(b["data"]["servers"].is_null()); }},
        {{{"kind", "setField"}, {"path", "servers.1.dns"}, {"value", "1.1.1.1"}},
         [](const json& b) { EXPECT_EQ(b["data"]["servers"][1]["dns"], "1.1.1.1"); }},
        {{{"kind", "delay"}, {"delayMs", 50}},
         [](const json& b) { EXPECT_TRUE(b["data"]["servers"].is_array()); }},
    };
    // The reply with no fault, taken once and compared after each faulted request.
    const json normal = servers().body;
    ASSERT_FALSE(normal["data"]["servers"].empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        svc.scriptFault("servers", c.fault);
        c.check(servers().body);
        EXPECT_EQ(servers().body, normal) << "a fault lasts for one request only";
    }

    // A dropped connection is a transport failure for the client.
    svc.scriptFault("servers", {{"kind", "drop"}});
    // graphql throws when the connection drops; the next request is served normally.
    EXPECT_THROW(servers(), std::runtime_error);
    EXPECT_EQ(servers().status, 200);

    // A fault can wait for a request with given variables: here the grant for one server only.
    svc.scriptFault("requestDetails",
                    {{"kind", "status"}, {"status", 500}, {"variables", {{"serverId", "at-2"}}}});
    auto grant = [&](const std::string& id) {
        return svc
            .graphql("requestDetails", clientDocuments().at("requestDetails"),
                     {{"serverId", id}, {"clientPublicKey", kKey}}, token)
            .status;
    };
    // The at-1 request passes through and the fault keeps waiting until an at-2 request comes;
    // that one request uses it up.
    EXPECT_EQ(grant("at-1"), 200);
    EXPECT_EQ(grant("at-2"), 500);
    EXPECT_EQ(grant("at-2"), 200);

    // A fault for one operation leaves the others alone; "*" takes whatever comes next.
    svc.scriptFault("appVersion", {{"kind", "status"}, {"status", 503}});
    // A waiting appVersion fault leaves servers alone; the * fault then takes the very next
    // request, whatever its operation.
    EXPECT_EQ(servers().status, 200);
    svc.scriptFault("*", {{"kind", "status"}, {"status", 502}});
    EXPECT_EQ(servers().status, 502);
    // clearFaults drops the appVersion fault that is still waiting, so the last call gets 200.
    svc.clearFaults();
    EXPECT_EQ(svc.graphql("appVersion", clientDocuments().at("appVersion"), {{"os", "macos"}}).status, 200);
}

// Three requests are sent: two appVersion requests, the first faulted and sent with a token, the
// second with a trailing space in its document and no token, and one currentIp request.
TEST(ServiceFaults, RequestLogKeepsHeadersBodiesAndOutcomes) {
    ServiceFixture svc;
    svc.scriptFault("appVersion", {{"kind", "status"}, {"status", 500}});
    auto doc = clientDocuments().at("appVersion");
    svc.graphql("appVersion", doc, {{"os", "macos"}}, "tok-1");
    svc.graphql("appVersion", doc + " ", {{"os", "macos"}});
    svc.graphql("currentIp", clientDocuments().at("currentIp"));

    auto log = svc.requests("appVersion");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["status"], 500);
    EXPECT_EQ(log[0]["fault"]["kind"], "status");
    EXPECT_EQ(log[0]["headers"]["Authorization"], "Bearer tok-1");
    EXPECT_EQ(log[0]["body"]["variables"], (json{{"os", "macos"}}));
    // documentExact tells whether the document text equals the client's own; the added space makes
    // the second one differ.
    EXPECT_EQ(log[0]["documentExact"], true);
    EXPECT_EQ(log[1]["documentExact"], false);
    EXPECT_FALSE(log[1]["headers"].contains("Authorization"));
    EXPECT_EQ(log[1]["status"], 200);
    // seq numbers rise in the order the requests arrived.
    EXPECT_LT(log[0]["seq"].get<int>(), log[1]["seq"].get<int>());
    // With no operation name, requests returns the whole log, all three entries.
    EXPECT_EQ(svc.requests().size(), 3u);

    svc.clearRequests();
    EXPECT_TRUE(svc.requests().empty());
}

// The admin endpoint must check a fault before queueing it. It refuses an unknown kind, a field
// fault with no path, a status given as a string and a count of 0, as well as an account patch
// with a string where a bool belongs. The final check shows that none of them was queued.
TEST(ServiceFaults, AdminRefusesFaultsItCannotApply) {
    ServiceFixture svc;
    EXPECT_THROW(svc.scriptFault("servers", {{"kind", "explode"}}), std::runtime_error);
    EXPECT_THROW(svc.scriptFault("servers", {{"kind", "missingField"}}), std::runtime_error); // no path
    EXPECT_THROW(svc.scriptFault("servers", {{"kind", "status"}, {"status", "500"}}), std::runtime_error);
    EXPECT_THROW(svc.scriptFault("servers", {{"kind", "delay"}}, 0), std::runtime_error);
    EXPECT_THROW(svc.patchAccount("ada@example.org", {{"account", {{"active", "yes"}}}}), std::runtime_error);
    EXPECT_TRUE(svc.admin("GET", "/admin/faults")["faults"].empty());
}

} // namespace
