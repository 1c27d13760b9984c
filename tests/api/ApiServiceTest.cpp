// The API client against halvern-service on loopback: classification and retries, headers, strict
// decoding end to end, sign-in and logout.
#include "LogCapture.h"
#include "QtTestSupport.h"
#include "ServiceFixture.h"
#include "api/HVDatalayer.h"
#include "api/HVDeviceInfo.h"
#include "common/Json.h"
#include "common/Sha256.h"
#include "common/SystemInfo.h"
#include "platform/SecretStoreFake.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::spinUntil;

// Generous: it only stops a hung test.
constexpr std::chrono::seconds kAnswerBound{30};

// Gives the text dictionary held by a Json value, or an empty map when the value holds no JSON or
// jsonTextDictionary yields nothing, so callers can call contains() without checking either case
// first.
std::map<std::string, std::string> jsonTextDictionaryOf(const Json& value) {
    if (!value.jsonVal())
        return {};
    return jsonTextDictionary(*value.jsonVal()).value_or(std::map<std::string, std::string>{});
}

// A GraphQL answer whose field holds lists 200,000 deep (about 400 kB).
std::string deeplyNestedAnswer(const std::string& field) {
    // The body is 200,000 '[' followed by 200,000 ']' inside the wrapper, so 400,000 bytes of
    // brackets; the cases that send it expect an InvalidJson error.
    constexpr std::size_t depth = 200000;
    return "{\"data\":{\"" + field + "\":" + std::string(depth, '[') + std::string(depth, ']') + "}}";
}

// Runs the event loop until the completion has filled the slot or kAnswerBound passes, then moves
// the value out; on timeout it records a failure and gives T::error with an empty list, so the
// caller's own assertions fail rather than dereferencing an empty optional.
template <typename T> T await(std::optional<T>& slot) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void and this one returns T.
    EXPECT_TRUE(spinUntil([&] { return slot.has_value(); }, kAnswerBound)) << "no answer";
    return slot ? std::move(*slot) : T::error({});
}

// One service fixture and one signed-in token are shared by every test in the suite through static
// members, while each test gets its own temp directory, settings store, secret store, config and
// facade.
class ApiServiceTest : public ::testing::Test {
protected:
    // The test application is set up before the fixture starts, and the token is got once here and
    // then used as the default of makeDatalayer for every test.
    static void SetUpTestSuite() {
        testing::testApplication();
        service = new testing::ServiceFixture();
        adaToken = new std::string(service->signIn());
    }
    // Frees the two heap objects made in SetUpTestSuite.
    static void TearDownTestSuite() {
        delete service;
        delete adaToken;
    }

    // Faults and the request log are cleared so nothing scripted or logged by an earlier test
    // reaches this one; the directory name joins the process id and the test name, so neither two
    // runs nor two tests share it.
    void SetUp() override {
        service->clearFaults();
        service->clearRequests();
        dir = fs::temp_directory_path() / ("hv-api-svc-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        settings = std::make_unique<SettingsStore>(dir / "settings.json");
        // Points the controller at the fixture's CA file, so TLS to the loopback service verifies;
        // tests that remove this key see the handshake fail.
        settings->set(HVApiController::kTrustedCAFileKey, service->caFile());
    }
    void TearDown() override {
        // The facade goes first, before the directory that holds its settings file is removed.
        datalayer.reset();
        fs::remove_all(dir);
    }

    // A facade on the service, signed in as ada unless told otherwise.
    HVDatalayer& makeDatalayer(std::optional<std::string> token = *adaToken) {
        // With no token the secret store is left as it stands, so a test wanting no token either
        // starts with the fresh store or removes the secret itself; any earlier facade is replaced
        // below.
        if (token)
            secrets.set("authToken", *token);
        // A new config is built on each call, so it reads whatever the secret and settings stores
        // hold at that moment.
        config = std::make_shared<HVConfig>(secrets, *settings);
        config->setServer(HVGraphQLServer::custom(service->graphqlUrl()));
        // Assigning the unique_ptr destroys the previous facade, so at most one facade held here
        // is alive at a time.
        datalayer = std::make_unique<HVDatalayer>(config);
        return *datalayer;
    }

    // A facade on a bare local HTTP server that the test answers itself.
    HVDatalayer& makeDatalayerOn(const QTcpServer& listener) {
        // Plain HTTP to the port the listener was given; no token is set here, so the secret store
        // is used as the test left it.
        config = std::make_shared<HVConfig>(secrets, *settings);
        config->setServer(HVGraphQLServer::custom(
            "http://127.0.0.1:" + std::to_string(listener.serverPort()) + "/graphql/v2"));
        datalayer = std::make_unique<HVDatalayer>(config);
        return *datalayer;
    }

    // Waits until the service has logged `count` requests of `operation` and gives them.
    json requestsOf(const std::string& operation, std::size_t atLeast = 0) {
        // Polls the service's log until it holds at least atLeast entries, and gives the last
        // snapshot even on timeout, so the caller's size check reports the count it actually saw;
        // with atLeast 0 it returns at once.
        json log;
        spinUntil(
            [&] {
                log = service->requests(operation);
                return log.size() >= atLeast;
            },
            kAnswerBound);
        return log;
    }

    // Inline statics so every test object sees the pointers that SetUpTestSuite filled.
    static inline testing::ServiceFixture* service = nullptr;
    static inline std::string* adaToken = nullptr;
    fs::path dir;
    std::unique_ptr<SettingsStore> settings;
    SecretStoreFake secrets;
    std::shared_ptr<HVConfig> config;
    std::unique_ptr<HVDatalayer> datalayer;
};

using ServersResult = HVDatalayerResult<std::optional<ServersQuery::Data>>;
using CurrentIpResult = HVDatalayerResult<std::optional<CurrentIpQuery::Data>>;

// What each kind of answer leads to, and how many requests it takes (retry count 2 for servers,
// 0 for currentIp).
TEST_F(ApiServiceTest, ClassificationAndRetryCounts) {
    // NoAnswer means the completion is never called: the error is published on apiErrors instead.
    enum class Outcome { Success, Failure, NoAnswer };
    // An error entry whose extensions name the unauthorized-field exception; the case that places
    // it second in the list expects an ordinary GraphQL failure with retries, not the unauthorized
    // path.
    const json unauthorizedSecond = {
        {"message", "first"}, {"extensions", {{"exception", "Rails::GraphQL::UnauthorizedFieldError"}}}};
    // fault null means the service answers normally; requests is the total number the service must
    // log; kind is only compared for Failure cases other than the one with an empty error list.
    struct Case {
        const char* name;
        const char* operation;
        json fault; // null: none
        Outcome outcome;
        std::size_t requests;
        ApiError::Kind kind = ApiError::Kind::Api;
    } cases[] = {
        {"success", "servers", nullptr, Outcome::Success, 1},
        {"unauthorized at 200", "servers", {{"kind", "unauthorized"}}, Outcome::NoAnswer, 1},
        {"unauthorized at 401", "servers", {{"kind", "unauthorized"}, {"status", 401}}, Outcome::NoAnswer, 1},
        {"unauthorized at 500", "servers", {{"kind", "unauthorized"}, {"status", 500}}, Outcome::NoAnswer, 1},
        {"unauthorized on the second error only",
         "servers",
         {{"kind", "graphqlError"}, {"errors", json::array({{{"message", "x"}}, unauthorizedSecond})}},
         Outcome::Failure,
         3,
         ApiError::Kind::GraphQL},
        {"status 500",
         "servers",
         {{"kind", "status"}, {"status", 500}},
         Outcome::Failure,
         3,
         ApiError::Kind::HttpStatus},
        {"status 404 with a non-JSON body",
         "servers",
         {{"kind", "status"}, {"status", 404}, {"body", "nope"}},
         Outcome::Failure,
         3,
         ApiError::Kind::InvalidJson},
        {"not JSON", "servers", {{"kind", "malformed"}}, Outcome::Failure, 3, ApiError::Kind::InvalidJson},
        {"JSON but not a GraphQL result",
         "servers",
         {{"kind", "body"}, {"body", "[1,2]"}},
         Outcome::Failure,
         3,
         ApiError::Kind::InvalidResponse},
        {"error_type",
         "servers",
         {{"kind", "graphqlError"}, {"errorType", "server_full"}},
         Outcome::Failure,
         1,
         ApiError::Kind::Object},
        {"error_type on the second error only",
         "servers",
         {{"kind", "graphqlError"},
          {"errors",
           json::array({{{"message", "a"}}, {{"message", "b"}, {"extensions", {{"error_type", "t"}}}}})}},
         Outcome::Failure,
         3,
         ApiError::Kind::GraphQL},
        {"other GraphQL errors",
         "servers",
         {{"kind", "graphqlError"}},
         Outcome::Failure,
         3,
         ApiError::Kind::GraphQL},
        {"empty errors next to data",
         "servers",
         {{"kind", "graphqlError"}, {"errors", json::array()}, {"data", {{"servers", json::array()}}}},
         Outcome::Failure,
         3},
        {"decoding: a missing optional key",
         "servers",
         {{"kind", "missingField"}, {"path", "servers.0.datacenter.state"}},
         Outcome::Failure,
         3,
         ApiError::Kind::Decoding},
        {"decoding: dns as text",
         "servers",
         {{"kind", "setField"}, {"path", "servers.1.dns"}, {"value", "text"}},
         Outcome::Failure,
         3,
         ApiError::Kind::Decoding},
        {"servers nested 200,000 deep",
         "servers",
         {{"kind", "body"}, {"body", deeplyNestedAnswer("servers")}},
         Outcome::Failure,
         3,
         ApiError::Kind::InvalidJson},
        {"currentIp nested 200,000 deep",
         "currentIp",
         {{"kind", "body"}, {"body", deeplyNestedAnswer("currentIp")}},
         Outcome::Failure,
         1,
         ApiError::Kind::InvalidJson},
        {"currentIp never repeats",
         "currentIp",
         {{"kind", "status"}, {"status", 500}},
         Outcome::Failure,
         1,
         ApiError::Kind::HttpStatus},
        {"currentIp without isSecure",
         "currentIp",
         {{"kind", "missingField"}, {"path", "currentIp.isSecure"}},
         Outcome::Failure,
         1,
         ApiError::Kind::Decoding},
    };
    // Reading the table for servers: most failures take 3 requests (one try and two retries),
    // while an error_type or unauthorized error in the first error entry takes 1; every currentIp
    // case takes 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on every case, since the cases share one test and one service.
        service->clearRequests();
        service->clearFaults();
        if (!c.fault.is_null())
            service->scriptFault(c.operation, c.fault, 3);
        // A fresh facade per case, so an unauthorized state or subscription from one case cannot
        // reach the next.
        auto& facade = makeDatalayer();
        std::optional<ApiErrors> published;
        // The subscription lives for this iteration only; published keeps the latest errors the
        // facade put out.
        auto sub =
            facade.apiErrors.subscribe(nullptr, [&](const std::optional<ApiErrors>& e) { published = e; });

        bool answered = false, success = false;
        ApiErrors errors;
        // Records that the completion ran, whether it succeeded and its errors; errors are only
        // read from error results, and an empty list is used on success.
        auto finish = [&](bool ok, ApiErrors e) {
            answered = true;
            success = ok;
            errors = std::move(e);
        };
        if (std::string(c.operation) == "servers")
            facade.servers(
                [&](ServersResult r) { finish(r.isSuccess(), r.isError() ? r.errors() : ApiErrors{}); });
        else
            facade.currentIp(
                [&](CurrentIpResult r) { finish(r.isSuccess(), r.isError() ? r.errors() : ApiErrors{}); });

        // Unauthorized answers publish exactly one unauthorized-field error on apiErrors; after it
        // appears, 200 ms more are given to a stray completion before checking there was none.
        if (c.outcome == Outcome::NoAnswer) {
            ASSERT_TRUE(spinUntil([&] { return published.has_value(); }, kAnswerBound));
            ASSERT_EQ(published->size(), 1u);
            EXPECT_TRUE((*published)[0].isUnauthorizedFieldError());
            EXPECT_EQ(*(*published)[0].apiError(), HVApiError::unauthorizedFieldError());
            // A predicate that is always false turns spinUntil into a plain 200 ms run of the
            // event loop.
            spinUntil([] { return false; },
                      std::chrono::milliseconds(200)); // a stray answer would come by now
            EXPECT_FALSE(answered);
        } else {
            // All other outcomes answer through the completion and publish nothing on apiErrors.
            ASSERT_TRUE(spinUntil([&] { return answered; }, kAnswerBound));
            EXPECT_EQ(success, c.outcome == Outcome::Success);
            EXPECT_FALSE(published.has_value());
            // The empty-errors case fails with an empty list (see
            // EmptyErrorListFailsWithAnEmptyList), so it has no errors[0] to check.
            if (c.outcome == Outcome::Failure && std::string(c.name) != "empty errors next to data") {
                ASSERT_FALSE(errors.empty());
                EXPECT_EQ(errors[0].kind(), c.kind) << errors[0].description();
            }
        }
        // Waits until the expected number of requests is logged, then compares, so a slow last
        // retry still counts.
        EXPECT_EQ(requestsOf(c.operation, c.requests).size(), c.requests);
    }
}

// Every request method against a service failing with status 500: currentIp never repeats, every
// other method makes three attempts, and none makes more.
TEST_F(ApiServiceTest, EveryMethodRepeatsAFailureAsOftenAsItsRetryCountSays) {
    using Done = std::function<void(bool failed)>;
    // Adapts a Done into a completion with an auto parameter, so one helper fits every method's
    // result type and only reports whether it was an error.
    auto answer = [](Done done) { return [done](const auto& result) { done(result.isError()); }; };
    // Sent as the client public key to serverDetails.
    const std::string key = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
    struct Case {
        const char* operation;
        std::size_t requests;
        std::function<void(HVDatalayer&, Done)> call;
    } cases[] = {
        {"authenticate", 3,
         [&](HVDatalayer& d, Done done) { d.authenticate("ada@example.org", "x", answer(done)); }},
        {"createUser", 3,
         [&](HVDatalayer& d, Done done) { d.signUp("A", "B", "new@example.org", "x", answer(done)); }},
        {"servers", 3, [&](HVDatalayer& d, Done done) { d.servers(answer(done)); }},
        {"currentIp", 1, [&](HVDatalayer& d, Done done) { d.currentIp(answer(done)); }},
        {"requestDetails", 3,
         [&](HVDatalayer& d, Done done) { d.serverDetails("us-ca-1", key, answer(done)); }},
        {"account", 3, [&](HVDatalayer& d, Done done) { d.accountRequest(answer(done)); }},
        {"profile", 3, [&](HVDatalayer& d, Done done) { d.profile(answer(done)); }},
        {"me", 3, [&](HVDatalayer& d, Done done) { d.me(answer(done)); }},
        {"forgotPassword", 3,
         [&](HVDatalayer& d, Done done) { d.requestNewPassowrd("ada@example.org", answer(done)); }},
        {"requestDeletion", 3, [&](HVDatalayer& d, Done done) { d.requestDeletion(answer(done)); }},
        {"cancelDeletionRequest", 3,
         [&](HVDatalayer& d, Done done) { d.cancelDeletionRequest(answer(done)); }},
        {"appVersion", 3, [&](HVDatalayer& d, Done done) { d.appVersion("macos", answer(done)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        service->clearFaults();
        service->clearRequests();
        // Faulting 4 requests, one more than any method should send, means a fourth attempt would
        // also fail and show up in the request count rather than quietly succeed.
        service->scriptFault(c.operation, {{"kind", "status"}, {"status", 500}}, 4);
        std::optional<bool> failed;
        // Each case builds a facade signed in with the suite's token.
        c.call(makeDatalayer(), [&](bool f) { failed = f; });
        ASSERT_TRUE(spinUntil([&] { return failed.has_value(); }, kAnswerBound));
        EXPECT_TRUE(*failed);
        // Read without waiting: the completion only runs after the last attempt's answer, so every
        // attempt is already logged.
        EXPECT_EQ(service->requests(c.operation).size(), c.requests);
    }
}

// What the user reads says what happened in plain words; the library's own text goes to the log.
TEST_F(ApiServiceTest, FailuresReadInPlainWordsWithTheDetailsForTheLog) {
    // shown must equal description() exactly; logged is a substring that detail() and describe()
    // must both hold.
    struct Case {
        const char* name;
        json fault;
        const char* shown;
        const char* logged; // a part of the detail
    } cases[] = {
        {"cut-off JSON", {{"kind", "malformed"}}, ApiError::kUnreadableAnswer, "parse_error"},
        {"JSON but no GraphQL result",
         {{"kind", "body"}, {"body", "[1,2]"}},
         ApiError::kUnreadableAnswer,
         "not a GraphQL result"},
        {"a field missing",
         {{"kind", "missingField"}, {"path", "currentIp.isSecure"}},
         ApiError::kUnreadableAnswer,
         "isSecure"},
        {"no answer in time", {{"kind", "delay"}, {"delayMs", 1500}}, ApiError::kNoAnswerInTime, "cancel"},
        {"status 503",
         {{"kind", "status"}, {"status", 503}},
         "The service answered with an error (status 503)",
         "503"},
    };
    // Every case runs on currentIp, which is never repeated, so each takes a single request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clearFaults();
        service->scriptFault("currentIp", c.fault);
        auto& facade = makeDatalayer();
        // Short only where the silence is the case: elsewhere a loaded machine's slow handshake
        // would read as no answer.
        if (std::string_view(c.shown) == ApiError::kNoAnswerInTime)
            facade.apiController().setNoDataTimeoutForTesting(std::chrono::milliseconds(200));
        std::optional<CurrentIpResult> result;
        facade.currentIp([&](CurrentIpResult r) { result = std::move(r); });
        auto r = await(result);
        ASSERT_TRUE(r.isError());
        ASSERT_EQ(r.errors().size(), 1u);
        EXPECT_EQ(r.errors()[0].description(), c.shown);
        // The detail carries the library's own wording, e.g. a parse_error for the cut-off JSON or
        // "503" for that status.
        EXPECT_NE(r.errors()[0].detail().find(c.logged), std::string::npos) << r.errors()[0].detail();
        // describe() over the whole list must also carry the detail, since that is the text
        // written to the log.
        EXPECT_NE(describe(r.errors()).find(c.logged), std::string::npos);
    }
}

// A service that trickles its answer (a byte now and then) never trips the no-data timeout: the
// overall deadline ends the operation all the same, and nothing is repeated after it.
TEST_F(ApiServiceTest, ATricklingAnswerEndsAtTheOverallDeadline) {
    using namespace std::chrono_literals;
    // servers is repeated twice on failure; the whole answer would take minutes at this pace.
    service->scriptFault("servers", {{"kind", "trickle"}, {"intervalMs", 300}}, 3);
    auto& facade = makeDatalayer();
    // Each trickled byte comes 300 ms after the last, well inside 5 s, so the no-data timeout
    // never fires and only the overall deadline can end the request.
    facade.apiController().setNoDataTimeoutForTesting(5s);
    // At 300 ms per byte, 1500 ms lets about five bytes through before the deadline ends the
    // operation.
    facade.apiController().setOverallDeadlineForTesting(1500ms);
    std::optional<ServersResult> result;
    facade.servers([&](ServersResult r) { result = std::move(r); });
    auto r = await(result);
    ASSERT_TRUE(r.isError());
    ASSERT_EQ(r.errors().size(), 1u);
    EXPECT_EQ(r.errors()[0].description(), ApiError::kNoAnswerInTime);
    // Only one request, though servers would otherwise be tried twice more after a failure.
    EXPECT_EQ(service->requests("servers").size(), 1u);
}

// A kept-alive socket opened before the routes changed is dead afterwards: no request made after the
// change may ride it, while a request already under way finishes where it is.
TEST_F(ApiServiceTest, DroppedIdleConnectionsCarryNoLaterRequest) {
    auto& facade = makeDatalayer();
    // Asks for currentIp and waits for its answer.
    auto ask = [&] {
        std::optional<CurrentIpResult> result;
        facade.currentIp([&](CurrentIpResult r) { result = std::move(r); });
        return await(result);
    };
    ASSERT_FALSE(ask().isError());
    ASSERT_FALSE(ask().isError());
    json log = service->requests("currentIp");
    ASSERT_EQ(log.size(), 2u);
    // The service logs the client's port; the same port on both requests means one TCP connection
    // carried both.
    ASSERT_EQ(log[0]["remotePort"], log[1]["remotePort"]) << "the connection is kept alive";

    // A 500 ms delay keeps the third request open while the idle connections are dropped.
    service->scriptFault("currentIp", {{"kind", "delay"}, {"delayMs", 500}});
    std::optional<CurrentIpResult> underWay;
    facade.currentIp([&](CurrentIpResult r) { underWay = std::move(r); });
    // Waits until the service has logged the third request, so it is on the wire before the drop.
    ASSERT_TRUE(spinUntil([&] { return service->requests("currentIp").size() == 3; }, kAnswerBound));
    facade.apiController().dropIdleConnections();
    // The request already under way still ends in a normal answer.
    EXPECT_FALSE(await(underWay).isError());

    // The fourth request's port must differ from both the first connection (index 0, shared by
    // index 1) and the one that carried the request under way (index 2).
    ASSERT_FALSE(ask().isError());
    log = service->requests("currentIp");
    ASSERT_EQ(log.size(), 4u);
    for (int before : {0, 2})
        EXPECT_NE(log[3]["remotePort"], log[before]["remotePort"]);
}

TEST_F(ApiServiceTest, EmptyErrorListFailsWithAnEmptyList) {
    // An empty errors array next to data counts as a failure and is retried; the count of 3 covers
    // every attempt.
    service->scriptFault(
        "servers",
        {{"kind", "graphqlError"}, {"errors", json::array()}, {"data", {{"servers", json::array()}}}}, 3);
    std::optional<ServersResult> result;
    makeDatalayer().servers([&](ServersResult r) { result = std::move(r); });
    auto r = await(result);
    ASSERT_TRUE(r.isError());
    // The result is an error whose list holds no entries at all.
    EXPECT_TRUE(r.errors().empty());
}

// An error_type becomes a single error object in the hv-datalayer domain with code -1, and every
// text field carries the error_type string as it came.
TEST_F(ApiServiceTest, ErrorTypeBecomesOneErrorObject) {
    service->scriptFault("servers", {{"kind", "graphqlError"}, {"errorType", "server_full"}});
    std::optional<ServersResult> result;
    makeDatalayer().servers([&](ServersResult r) { result = std::move(r); });
    auto r = await(result);
    ASSERT_TRUE(r.isError());
    ASSERT_EQ(r.errors().size(), 1u);
    auto object = r.errors()[0].errorObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->domain, "hv-datalayer");
    EXPECT_EQ(object->code, -1);
    EXPECT_EQ(object->description, "server_full");
    EXPECT_EQ(object->reason, "server_full");
    EXPECT_EQ(object->suggestion, "server_full");
    EXPECT_EQ(object->underlyingDescription, "server_full");
}

// Each GraphQL error becomes its own ApiError: the first keeps its whole JSON object, and the
// second, having no message, reads "GraphQL Error"; describe() joins descriptions as "[a, b]".
TEST_F(ApiServiceTest, GraphQLErrorsAreKeptWhole) {
    json errors = json::array({{{"message", "one"}, {"path", {"servers"}}}, {{"extensions", {{"code", 7}}}}});
    service->scriptFault("currentIp", {{"kind", "graphqlError"}, {"errors", errors}});
    std::optional<CurrentIpResult> result;
    makeDatalayer().currentIp([&](CurrentIpResult r) { result = std::move(r); });
    auto r = await(result);
    ASSERT_TRUE(r.isError());
    ASSERT_EQ(r.errors().size(), 2u);
    EXPECT_EQ(*r.errors()[0].graphQLError(), errors[0]);
    EXPECT_EQ(r.errors()[1].description(), "GraphQL Error");
    EXPECT_EQ(describe(r.errors()), "[one, GraphQL Error]");
}

TEST_F(ApiServiceTest, Headers) {
    // Set before any facade is made, so the JWT-AUD header is built from this identifier.
    settings->set(HVDeviceInfo::kUniqueIdentifierKey, "device-1");
    struct Case {
        const char* name;
        std::optional<std::string> token;
        std::optional<std::string> authorization;
    } cases[] = {
        {"no token", std::nullopt, std::nullopt},
        {"empty token", "", "Bearer "},
        {"token", "abc.def", "Bearer abc.def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clearRequests();
        // The secret store outlives the iterations, so the previous token is removed;
        // makeDatalayer leaves the store untouched in the no-token case.
        secrets.remove("authToken");
        auto& facade = makeDatalayer(c.token);
        std::optional<CurrentIpResult> result;
        facade.currentIp([&](CurrentIpResult r) { result = std::move(r); });
        EXPECT_TRUE(await(result).isSuccess());
        auto log = requestsOf("currentIp", 1);
        ASSERT_EQ(log.size(), 1u);
        const auto& headers = log[0]["headers"];
        // JWT-AUD carries the hex SHA-256 of the device identifier, not the identifier itself.
        EXPECT_EQ(headers.value("JWT-AUD", ""), Sha256::hex("device-1"));
        // The system named as os-release names it, e.g. "debian-12/1.0.0".
        EXPECT_EQ(headers.value("User-Agent", ""), systemToken() + "/" + HVDeviceInfo::appVersion());
        EXPECT_TRUE(log[0]["documentExact"].get<bool>());
        if (!c.authorization) {
            EXPECT_FALSE(headers.contains("Authorization"));
        } else {
            ASSERT_TRUE(headers.contains("Authorization"));
            // An HTTP server may trim the trailing blank of "Bearer "; what matters is that the
            // header is sent and carries nothing else.
            auto value = headers["Authorization"].get<std::string>();
            // Both sides are cut after their last non-blank: "Bearer " (7 characters, last
            // non-blank at index 5) becomes "Bearer", while "Bearer abc.def" is unchanged.
            EXPECT_EQ(value.substr(0, value.find_last_not_of(' ') + 1),
                      c.authorization->substr(0, c.authorization->find_last_not_of(' ') + 1));
        }
    }
}

// An HTTP server trims the blank after "Bearer", so the empty token's header is checked on a bare
// socket: the bytes on the wire are exactly "Authorization: Bearer " and the line end.
TEST_F(ApiServiceTest, EmptyTokenHeaderKeepsItsBlankOnTheWire) {
    // A bare server on loopback at a port the system picks; it records the raw request bytes.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QByteArray received;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = listener.nextPendingConnection();
        // The socket is the context object, so the handler goes with the socket; bytes pile up
        // until the header block ends with a blank line.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] {
            received += socket->readAll();
            if (received.contains("\r\n\r\n")) {
                // Any answer will do to end the request; a 500 with no body and a closed
                // connection makes the result an error, which the test only waits for.
                socket->write(
                    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        });
    });
    // An empty token, so the header is sent with nothing after "Bearer ".
    secrets.set("authToken", "");
    HVDatalayer& facade = makeDatalayerOn(listener);
    std::optional<CurrentIpResult> result;
    facade.currentIp([&](CurrentIpResult r) { result = std::move(r); });
    EXPECT_TRUE(await(result).isError());
    // The leading and trailing line ends pin the header to a line of its own with exactly one
    // blank and nothing after it.
    EXPECT_TRUE(received.contains("\r\nAuthorization: Bearer \r\n")) << received.toStdString();
}

// The server catalogue grows with the service (100,000 servers answer about 43 MiB): its own bound
// takes an answer over 16 MiB, which every other answer still may not be. A bare local server sends
// them whole and uncompressed.
TEST_F(ApiServiceTest, OnlyTheCatalogueMayAnswerMoreThan16MiB) {
    // 17 MiB is 17,825,792 bytes, above the 16,777,216-byte cap the other answers keep.
    constexpr std::size_t over16MiB = 17 * 1024 * 1024;
    const std::string server =
        R"({"__typename":"HvVpnServer","id":"s","publicKey":"k","endpointIp":"198.18.1.1",)"
        R"("dns":{"default":"10.53.1.1"},"status":"online","datacenter":null})";
    QByteArray catalogue = R"({"data":{"servers":[)";
    std::size_t count = 0;
    // Appends records, with a comma before each but the first, until the body reaches 17 MiB;
    // count ends as the number of records, which the decoded list must match.
    while (static_cast<std::size_t>(catalogue.size()) < over16MiB)
        catalogue += QByteArray::fromStdString((count++ ? "," : "") + server);
    catalogue += "]}}";
    // A valid currentIp answer padded with 17 MiB of 'x' in an extra key, so only its size can
    // make it fail.
    const QByteArray address =
        R"({"data":{"currentIp":null},"padding":")" + QByteArray(over16MiB, 'x') + "\"}";

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = listener.nextPendingConnection();
        // A per-connection buffer held by shared_ptr, so each socket's handler keeps its own bytes
        // alive for as long as it runs.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, request, socket] {
            *request += socket->readAll();
            const auto end = request->indexOf("\r\n\r\n");
            // Answers only once the header block has ended and a closing brace of the JSON body
            // has come after it.
            if (end < 0 || !request->mid(end).contains("}"))
                return;
            // The request's operationName decides which of the two bodies is sent.
            const QByteArray& body = request->contains("\"operationName\":\"servers\"") ? catalogue : address;
            // An exact Content-Length with no content encoding, so the client must take the whole
            // body as it stands.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    HVDatalayer& facade = makeDatalayerOn(listener);

    std::optional<ServersResult> servers;
    facade.servers([&](ServersResult r) { servers = std::move(r); });
    auto list = await(servers);
    ASSERT_TRUE(list.isSuccess()) << describe(list.errors());
    ASSERT_TRUE(list.value() && list.value()->servers());
    // Every record was decoded, not only the first part of the list.
    EXPECT_EQ(list.value()->servers()->size(), count);
    std::optional<CurrentIpResult> currentIp;
    facade.currentIp([&](CurrentIpResult r) { currentIp = std::move(r); });
    auto refused = await(currentIp);
    ASSERT_TRUE(refused.isError());
    // The oversized answer is refused at the transport level, and its detail names the
    // 16,777,216-byte limit.
    EXPECT_EQ(refused.errors()[0].kind(), ApiError::Kind::Transport) << refused.errors()[0].description();
    EXPECT_NE(refused.errors()[0].detail().find("larger than 16777216 bytes"), std::string::npos)
        << refused.errors()[0].detail();
}

TEST_F(ApiServiceTest, VpnOperationsAnswerRecords) {
    auto& facade = makeDatalayer();
    std::optional<ServersResult> servers;
    facade.servers([&](ServersResult r) { servers = std::move(r); });
    auto s = await(servers);
    ASSERT_TRUE(s.isSuccess());
    ASSERT_TRUE(s.value() && s.value()->servers());
    auto list = *s.value()->servers();
    ASSERT_GE(list.size(), 2u);
    // The fixture's catalogue starts with us-ca-1, in a datacenter in the US.
    EXPECT_EQ(list[0].id(), "us-ca-1");
    ASSERT_TRUE(list[0].datacenter());
    EXPECT_EQ(list[0].datacenter()->country(), "US");
    // dns is decoded as a text dictionary and must hold a default entry.
    auto dns = jsonTextDictionaryOf(list[0].dns());
    EXPECT_TRUE(dns.contains("default"));

    // The grant for a real key, with the variables sent as given.
    const std::string key = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
    std::optional<HVDatalayerResult<std::optional<RequestDetailsMutation::Data>>> grant;
    // The auto parameter takes the mutation's result type without spelling it out.
    facade.serverDetails("de-1", key, [&](auto r) { grant = std::move(r); });
    auto g = await(grant);
    ASSERT_TRUE(g.isSuccess());
    ASSERT_TRUE(g.value() && g.value()->requestDetails());
    auto detail = *g.value()->requestDetails();
    EXPECT_FALSE(detail.tunnelIp().empty());
    ASSERT_TRUE(detail.server());
    EXPECT_FALSE(detail.server()->publicKey().empty());
    EXPECT_TRUE(jsonTextDictionaryOf(detail.server()->dns()).contains("ad_blocking"));
    auto log = requestsOf("requestDetails", 1);
    ASSERT_EQ(log.size(), 1u);
    // The variables sent are exactly these two keys, with the values as given.
    EXPECT_EQ(log[0]["body"]["variables"], (json{{"serverId", "de-1"}, {"clientPublicKey", key}}));
    EXPECT_TRUE(log[0]["documentExact"].get<bool>());
    EXPECT_TRUE(requestsOf("servers", 1)[0]["documentExact"].get<bool>());
    EXPECT_EQ(facade.apiController().cachedResultCount(), 1u); // the mutation's answer, not the list

    std::optional<CurrentIpResult> ip;
    facade.currentIp([&](CurrentIpResult r) { ip = std::move(r); });
    auto i = await(ip);
    ASSERT_TRUE(i.isSuccess() && i.value());
    EXPECT_FALSE(i.value()->currentIp().ip().empty());
    EXPECT_FALSE(i.value()->currentIp().countryName().empty());
}

// The VPN core asks for every candidate server of a country at once.
TEST_F(ApiServiceTest, ParallelGrantsEachAnswerOnce) {
    auto& facade = makeDatalayer();
    // "nope" is an id the service does not know, so its grant fails while the others succeed.
    const std::vector<std::string> ids = {"us-ca-1", "us-ca-2", "us-ny-1", "nope"};
    std::map<std::string, int> answers;
    std::map<std::string, bool> succeeded;
    for (const auto& id : ids)
        facade.serverDetails(id, "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", [&, id](auto r) {
            ++answers[id];
            succeeded[id] = r.isSuccess();
        });
    // Waits until every id has answered once, then 200 ms more so a second answer would be
    // counted.
    ASSERT_TRUE(spinUntil([&] { return answers.size() == ids.size(); }, kAnswerBound));
    spinUntil([] { return false; }, std::chrono::milliseconds(200));
    for (const auto& id : ids)
        EXPECT_EQ(answers[id], 1) << id;
    EXPECT_TRUE(succeeded["us-ca-1"] && succeeded["us-ca-2"] && succeeded["us-ny-1"]);
    EXPECT_FALSE(succeeded["nope"]); // not_found carries an error_type: one request, no retry
    // Exactly four requests: the failed grant is not retried either.
    EXPECT_EQ(requestsOf("requestDetails", 4).size(), 4u);
}

TEST_F(ApiServiceTest, SignInStoresTokenAndPublishesBeforeAnswering) {
    // Built with no token, so it starts signed out.
    auto& facade = makeDatalayer(std::nullopt);
    std::vector<bool> seen;
    auto sub = facade.isAuthenticated.subscribe(nullptr, [&](const bool& v) { seen.push_back(v); });
    // Subscribing delivers the current value at once, so seen holds false before any sign-in.
    EXPECT_EQ(seen, std::vector<bool>{false});

    std::optional<HVDatalayerResult<bool>> result;
    std::vector<bool> seenAtAnswer;
    facade.authenticate("ada@example.org", "correct horse battery staple", [&](HVDatalayerResult<bool> r) {
        // Copies what was published up to the moment of the completion, showing true came out
        // before the answer.
        seenAtAnswer = seen;
        result = std::move(r);
    });
    auto r = await(result);
    ASSERT_TRUE(r.isSuccess());
    EXPECT_TRUE(r.value());
    EXPECT_EQ(seenAtAnswer, (std::vector<bool>{false, true}));
    ASSERT_TRUE(secrets.get("authToken"));
    EXPECT_FALSE(secrets.get("authToken")->empty());
    // The token goes to the secret store, never into the settings file.
    EXPECT_FALSE(settings->contains("authToken"));
    auto log = requestsOf("authenticate", 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["body"]["variables"]["user"],
              (json{{"email", "ada@example.org"}, {"password", "correct horse battery staple"}}));
    EXPECT_TRUE(log[0]["documentExact"].get<bool>());

    // The token now opens the signed-in operations.
    std::optional<ServersResult> servers;
    facade.servers([&](ServersResult s) { servers = std::move(s); });
    EXPECT_TRUE(await(servers).isSuccess());

    // A new facade on the same store starts signed in.
    auto again = std::make_unique<HVDatalayer>(std::make_shared<HVConfig>(secrets, *settings));
    EXPECT_TRUE(again->isAuthenticated.get());
}

// A sign-in the user gave up while the service was still answering: its token is not kept and its
// completion hears that it was cancelled; a later sign-in is not affected.
TEST_F(ApiServiceTest, ACancelledSignInKeepsNoToken) {
    auto& facade = makeDatalayer(std::nullopt);
    // The delay keeps the sign-in open while it is cancelled right after being asked.
    service->scriptFault("authenticate", {{"kind", "delay"}, {"delayMs", 300}});
    std::optional<HVDatalayerResult<bool>> cancelled;
    facade.authenticate("ada@example.org", "correct horse battery staple",
                        [&](HVDatalayerResult<bool> r) { cancelled = std::move(r); });
    facade.cancelAuthentication();
    EXPECT_TRUE(await(cancelled).isError());
    EXPECT_FALSE(facade.isAuthenticated.get());
    // No token reached the secret store, not even an empty one.
    EXPECT_FALSE(secrets.get("authToken"));

    std::optional<HVDatalayerResult<bool>> later;
    facade.authenticate("ada@example.org", "correct horse battery staple",
                        [&](HVDatalayerResult<bool> r) { later = std::move(r); });
    // A sign-in after the cancelled one goes through and signs in.
    EXPECT_TRUE(await(later).isSuccess());
    EXPECT_TRUE(facade.isAuthenticated.get());
}

TEST_F(ApiServiceTest, SignInWithoutTokenOrWithWrongPassword) {
    // A token already stored makes the facade signed in from the start.
    auto& facade = makeDatalayer("old-token");
    EXPECT_TRUE(facade.isAuthenticated.get());

    // Wrong password: one request, the mapped error, nothing changes.
    std::optional<HVDatalayerResult<bool>> wrong;
    facade.authenticate("ada@example.org", "wrong", [&](HVDatalayerResult<bool> r) { wrong = std::move(r); });
    auto w = await(wrong);
    ASSERT_TRUE(w.isError());
    ASSERT_TRUE(w.errors()[0].errorObject());
    EXPECT_EQ(w.errors()[0].errorObject()->domain, "hv-datalayer");
    // A wrong password takes one request, with no retry.
    EXPECT_EQ(requestsOf("authenticate", 1).size(), 1u);
    EXPECT_EQ(secrets.get("authToken"), "old-token");
    EXPECT_TRUE(facade.isAuthenticated.get());

    // An answer without a token signs out: the empty token is stored and false published.
    service->scriptFault("authenticate", {{"kind", "nullField"}, {"path", "authenticate"}});
    std::optional<HVDatalayerResult<bool>> none;
    facade.authenticate("ada@example.org", "correct horse battery staple",
                        [&](HVDatalayerResult<bool> r) { none = std::move(r); });
    auto n = await(none);
    ASSERT_TRUE(n.isSuccess());
    EXPECT_FALSE(n.value());
    // An empty token is stored, rather than the secret being removed.
    EXPECT_EQ(secrets.get("authToken"), "");
    EXPECT_FALSE(facade.isAuthenticated.get());
}

TEST_F(ApiServiceTest, SignUpStoresTheNewToken) {
    auto& facade = makeDatalayer(std::nullopt);
    std::optional<HVDatalayerResult<bool>> result;
    // The process id keeps the address unique, so repeated runs against the same service do not
    // collide.
    facade.signUp("Grace", "Hopper", "grace-" + std::to_string(::getpid()) + "@example.org", "pw-long-enough",
                  [&](HVDatalayerResult<bool> r) { result = std::move(r); });
    auto r = await(result);
    ASSERT_TRUE(r.isSuccess()) << describe(r.isError() ? r.errors() : ApiErrors{});
    EXPECT_TRUE(r.value());
    EXPECT_TRUE(facade.isAuthenticated.get());
    auto log = requestsOf("createUser", 1);
    // The user variables sent carry no token key.
    EXPECT_FALSE(log[0]["body"]["variables"]["user"].contains("token"));
}

TEST_F(ApiServiceTest, LogoutIsLocalAndSynchronous) {
    auto& facade = makeDatalayer();
    std::optional<HVDatalayerResult<std::optional<RequestDetailsMutation::Data>>> grant;
    // A grant first, so the cache holds one result that logout must clear.
    facade.serverDetails(
        "de-1", "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=", [&](auto r) { grant = std::move(r); });
    ASSERT_TRUE(await(grant).isSuccess());
    EXPECT_EQ(facade.apiController().cachedResultCount(), 1u);
    // Cleared so that any request logout might send would show in the log.
    service->clearRequests();

    bool lastSeen = true;
    auto sub = facade.isAuthenticated.subscribe(nullptr, [&](const bool& v) { lastSeen = v; });
    bool answered = false;
    // The completion runs inside logout() itself, after false has been published.
    facade.logout([&](HVDatalayerResult<bool> r) {
        EXPECT_FALSE(lastSeen); // published before the answer
        EXPECT_TRUE(r.isSuccess() && r.value());
        answered = true;
    });
    EXPECT_TRUE(answered); // before logout() returned
    // The secret is removed outright, unlike the empty token stored when the service answers with
    // no token.
    EXPECT_FALSE(secrets.contains("authToken"));
    EXPECT_EQ(facade.apiController().cachedResultCount(), 0u);
    // 200 ms more, so a late request to the service would be logged and caught.
    spinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ApiServiceTest, TransportFailures) {
    // No data for longer than the no-data timeout (shortened here): a transport failure, repeated.
    {
        // Each of the three attempts waits 1500 ms for data against a 200 ms no-data timeout, so
        // all three fail at the transport level.
        service->scriptFault("servers", {{"kind", "delay"}, {"delayMs", 1500}}, 3);
        auto& facade = makeDatalayer();
        facade.apiController().setNoDataTimeoutForTesting(std::chrono::milliseconds(200));
        std::optional<ServersResult> result;
        facade.servers([&](ServersResult r) { result = std::move(r); });
        auto r = await(result);
        ASSERT_TRUE(r.isError());
        ASSERT_EQ(r.errors().size(), 1u);
        EXPECT_EQ(r.errors()[0].kind(), ApiError::Kind::Transport);
        EXPECT_EQ(requestsOf("servers", 3).size(), 3u);
    }
    // An answer over the cap (16 MiB in production, 100 bytes here) is refused, not held.
    {
        std::optional<CurrentIpResult> result;
        auto& facade = makeDatalayer();
        // A 100-byte cap that any currentIp answer exceeds, so the answer is refused as it comes.
        facade.apiController().setMaxBodyBytesForTesting(100);
        facade.currentIp([&](CurrentIpResult r) { result = std::move(r); });
        auto r = await(result);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.errors()[0].kind(), ApiError::Kind::Transport) << r.errors()[0].description();
    }
    // The service's CA not trusted: the certificate check fails; it is never skipped.
    {
        // The facade is made after the key is removed, so it does not trust the service's
        // certificate; the handshake fails before any request reaches the service.
        settings->remove(HVApiController::kTrustedCAFileKey);
        service->clearRequests();
        std::optional<CurrentIpResult> result;
        makeDatalayer().currentIp([&](CurrentIpResult r) { result = std::move(r); });
        auto r = await(result);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.errors()[0].kind(), ApiError::Kind::Transport);
        EXPECT_TRUE(service->requests("currentIp").empty());
    }
    // No endpoint configured: every attempt fails cleanly.
    {
        config = std::make_shared<HVConfig>(secrets, *settings);
        config->setServer(HVGraphQLServer::production());
        // A facade on the stack, separate from the fixture's, destroyed at the end of this block.
        HVDatalayer facade(config);
        std::optional<ServersResult> result;
        facade.servers([&](ServersResult r) { result = std::move(r); });
        auto r = await(result);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.errors()[0].kind(), ApiError::Kind::Transport);
    }
}

// Signed in, the TLS setup is readied on another thread from the start: the requests asked before it
// is done wait for it (the caller, the first window, does not), then go and are answered, each once;
// a controller that goes while they wait takes them along, and nothing answers afterwards.
TEST_F(ApiServiceTest, RequestsAskedWhileTlsIsReadiedGoOnceItIs) {
    // Two rounds: one waits for both answers, the other destroys the facade while its requests are
    // still waiting for the TLS setup.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "gone while waiting");
        service->clearRequests();
        auto& facade = makeDatalayer();
        int answers = 0;
        std::optional<CurrentIpResult> ip;
        std::optional<ServersResult> servers;
        // Both are asked straight after construction, while the TLS setup may still be under way.
        facade.currentIp([&](CurrentIpResult r) {
            ++answers;
            ip = std::move(r);
        });
        facade.servers([&](ServersResult r) {
            ++answers;
            servers = std::move(r);
        });
        if (keep) {
            EXPECT_FALSE(await(ip).isError());
            EXPECT_FALSE(await(servers).isError());
            // Each request reached the service exactly once.
            EXPECT_EQ(service->requests("currentIp").size(), 1u);
            EXPECT_EQ(service->requests("servers").size(), 1u);
        } else {
            // Destroying the facade takes the waiting requests with it; 300 ms later no completion
            // may have run.
            datalayer.reset();
            spinUntil([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_EQ(answers, 0);
        }
    }
}

// A CA file that holds no certificate is told in the log, and the service it was meant to vouch for
// stays untrusted; signed in, the TLS setup is made on another thread at start, and what it found
// still reaches the log once.
TEST_F(ApiServiceTest, ACaFileWithoutCertificatesIsLoggedAndTrustsNothing) {
    // A file whose text is not a certificate, set as the trusted CA file.
    const fs::path notPem = dir / "not-a-certificate.pem";
    std::ofstream(notPem) << "not a certificate\n";
    settings->set(HVApiController::kTrustedCAFileKey, notPem.string());
    // Two rounds: signed in, where the TLS setup runs on another thread at construction, and
    // signed out.
    for (const auto& token : {std::optional<std::string>(*adaToken), std::optional<std::string>()}) {
        SCOPED_TRACE(token ? "signed in" : "signed out");
        if (!token)
            secrets.remove("authToken");
        service->clearRequests();
        ::LogCapture log;
        std::optional<CurrentIpResult> result;
        makeDatalayer(token).currentIp([&](CurrentIpResult r) { result = std::move(r); });
        auto r = await(result);
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.errors()[0].kind(), ApiError::Kind::Transport);
        // The certificate check fails before any request reaches the service.
        EXPECT_TRUE(service->requests("currentIp").empty());
        int told = 0;
        // Counts captured lines naming the unreadable file; each round must log it exactly once,
        // whichever thread made the TLS setup.
        for (const auto& line : log.lines())
            told += line.text.find("No CA certificate could be read from " + notPem.string()) !=
                    std::string::npos;
        EXPECT_EQ(told, 1);
    }
}

} // namespace
} // namespace hv
