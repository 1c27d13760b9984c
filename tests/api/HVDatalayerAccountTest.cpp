// The facade's account requests against halvern-service: what each answers, what it sends, and that
// a failing answer is repeated twice and then reported (never answered from the client's cache).
#include "QtTestSupport.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "api/Enable2faMutation.h"
#include "api/HVDatalayer.h"
#include "api/QrCodeQuery.h"
#include "api/Verify2faMutation.h"
#include "platform/SecretStoreFake.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs against the suite's shared service_; each test signs in afresh and starts with no scripted
// faults and an empty request log.
class HVDatalayerAccountTest : public testing::ServiceTestSuite {
protected:
    // The trusted CA file and the token go into the stores before HVConfig and HVDatalayer are
    // built from them.
    void SetUp() override {
        settings_ = std::make_unique<SettingsStore>(folder_.path / "settings.json");
        settings_->set(HVApiController::kTrustedCAFileKey, service_->caFile());
        secrets_.set(HVConfig::kAuthTokenKey, service_->signIn());
        service_->clearFaults();
        service_->clearRequests();
        config_ = std::make_shared<HVConfig>(secrets_, *settings_);
        config_->setServer(HVGraphQLServer::custom(service_->graphqlUrl()));
        datalayer_ = std::make_unique<HVDatalayer>(config_);
    }
    // Releases the datalayer at the end of each test, before the fixture's other members are
    // destroyed.
    void TearDown() override { datalayer_.reset(); }

    // Calls `request` with a completion and spins the event loop until it answers.
    template <typename T, typename Request> HVDatalayerResult<T> call(Request request) {
        // The completion fills answer by reference; spinUntil runs the event loop until it is set
        // or 30 seconds pass.
        std::optional<HVDatalayerResult<T>> answer;
        request([&](HVDatalayerResult<T> r) { answer.emplace(std::move(r)); });
        EXPECT_TRUE(testing::spinUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)))
            << "no answer";
        // On timeout, an error with an empty error list is returned so callers can still inspect
        // the result.
        return answer ? std::move(*answer) : HVDatalayerResult<T>::error({});
    }
    HVDatalayerResult<std::optional<AppVersionQuery::Data>> appVersion(const std::string& os = "macos") {
        return call<std::optional<AppVersionQuery::Data>>(
            [&](auto done) { datalayer_->appVersion(os, std::move(done)); });
    }
    HVDatalayerResult<std::optional<ProfileQuery::Data>> profile() {
        return call<std::optional<ProfileQuery::Data>>(
            [&](auto done) { datalayer_->profile(std::move(done)); });
    }
    // Takes any facade method that answers a single Boolean, called through a member pointer.
    HVDatalayerResult<bool> flag(void (HVDatalayer::*method)(HVDatalayer::Completion<bool>)) {
        return call<bool>([&](auto done) { (datalayer_.get()->*method)(std::move(done)); });
    }
    // An operation no facade method sends, straight through the transport (no retries).
    template <typename Op> HVDatalayerResult<std::optional<typename Op::Data>> send(Op op) {
        using Data = std::optional<typename Op::Data>;
        // Mutations go to mutate; anything else goes to query, which is told to ignore the cache
        // completely.
        return call<Data>([&](auto done) {
            // The operation is moved into a shared pointer to const, as both controller calls take
            // it.
            auto operation = std::make_shared<const Op>(std::move(op));
            auto failure = [done](ApiErrors e) { done(HVDatalayerResult<Data>::error(std::move(e))); };
            auto success = [done](Data d) { done(HVDatalayerResult<Data>::success(std::move(d))); };
            if (operation->kind() == GraphQLOperationKind::Mutation)
                datalayer_->apiController().mutate(operation, 0, failure, success);
            else
                datalayer_->apiController().query(operation, 0, HVCachePolicy::fetchIgnoringCacheCompletely,
                                                  failure, success);
        });
    }

    TempDir folder_;
    std::unique_ptr<SettingsStore> settings_;
    SecretStoreFake secrets_;
    std::shared_ptr<HVConfig> config_;
    std::unique_ptr<HVDatalayer> datalayer_;
};

TEST_F(HVDatalayerAccountTest, QueriesAnswerRecordsAndSendTheirDocuments) {
    auto p = profile();
    ASSERT_TRUE(p.isSuccess() && p.value());
    auto me = p.value()->me();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->email(), "ada@example.org");
    EXPECT_FALSE(me->name().empty());
    auto account = p.value()->account();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->subscriptions().at(0).status(),
              ChargebeeSubscriptionStatus(ChargebeeSubscriptionStatusCase::active));
    EXPECT_TRUE(account->customer().primaryPaymentSource()->card().has_value());

    auto a = call<std::optional<AccountQuery::Data>>(
        [&](auto done) { datalayer_->accountRequest(std::move(done)); });
    ASSERT_TRUE(a.isSuccess() && a.value() && a.value()->account());
    EXPECT_TRUE(a.value()->account()->usage().vpnPlus().available());

    auto m = call<std::optional<MeQuery::Data>>([&](auto done) { datalayer_->me(std::move(done)); });
    ASSERT_TRUE(m.isSuccess() && m.value() && m.value()->me());
    EXPECT_EQ(m.value()->me()->firstName(), "Ada");

    auto v = appVersion();
    ASSERT_TRUE(v.isSuccess() && v.value());
    EXPECT_EQ(v.value()->app().version(), "1.2.0");
    EXPECT_TRUE(v.value()->app().checksum().has_value());

    // Each facade request reaches the service once, and its document text matches exactly.
    for (const char* op : {"profile", "account", "me", "appVersion"}) {
        auto log = service_->requests(op);
        ASSERT_EQ(log.size(), 1u) << op;
        EXPECT_EQ(log[0]["documentExact"], true) << op;
    }
    EXPECT_EQ(service_->requests("appVersion")[0]["body"]["variables"], (json{{"os", "macos"}}));
}

TEST_F(HVDatalayerAccountTest, TwoFactorOperationsAreAnsweredAsSent) {
    // A second account is used for two-factor set-up, leaving the main account as the other tests
    // expect it.
    config_->setAuthToken(service_->signIn("nosub@example.org"));
    auto before = send(QrCodeQuery());
    ASSERT_TRUE(before.isSuccess() && before.value());
    EXPECT_EQ(before.value()->qrCode(), std::nullopt); // none before set-up

    auto enabled = send(Enable2faMutation(AuthyEnableInput("5550100", "+1")));
    ASSERT_TRUE(enabled.isSuccess() && enabled.value());
    EXPECT_TRUE(enabled.value()->enable2fa());
    // A wrong code gives a successful answer of false, not an error.
    auto wrong = send(Verify2faMutation("000000"));
    ASSERT_TRUE(wrong.isSuccess() && wrong.value());
    EXPECT_FALSE(wrong.value()->verify2fa());
    auto right = send(Verify2faMutation("246810")); // the service's fixed code
    ASSERT_TRUE(right.isSuccess() && right.value());
    EXPECT_TRUE(right.value()->verify2fa());

    auto after = send(QrCodeQuery());
    ASSERT_TRUE(after.isSuccess() && after.value() && after.value()->qrCode());
    EXPECT_TRUE(after.value()->qrCode()->starts_with("otpauth://"));

    for (const char* op : {"enable2fa", "verify2fa", "qrCode"})
        for (const auto& request : service_->requests(op))
            EXPECT_EQ(request["documentExact"], true) << op;
    // The input object is sent under "input" with both fields as given.
    EXPECT_EQ(service_->requests("enable2fa").at(0)["body"]["variables"],
              (json{{"input", {{"cellphone", "5550100"}, {"countryCode", "+1"}}}}));
    // at(1) is the second verify2fa request, the one with the right code.
    EXPECT_EQ(service_->requests("verify2fa").at(1)["body"]["variables"], (json{{"token", "246810"}}));
    // Two-factor sign-in now; the suite's other tests sign this account in without a token.
    service_->patchAccount("nosub@example.org", {{"authyEnabled", false}});
}

TEST_F(HVDatalayerAccountTest, NullUserIsSuccessWithoutRecord) {
    // The service answers this request with me set to null.
    service_->scriptFault("me", {{"kind", "nullField"}, {"path", "me"}});
    auto m = call<std::optional<MeQuery::Data>>([&](auto done) { datalayer_->me(std::move(done)); });
    ASSERT_TRUE(m.isSuccess() && m.value());
    EXPECT_FALSE(m.value()->me());
}

TEST_F(HVDatalayerAccountTest, MutationsAnswerTheirFlags) {
    // The password reset's own value is not consulted.
    service_->scriptFault("forgotPassword",
                          {{"kind", "setField"}, {"path", "forgotPassword"}, {"value", false}});
    // The email keeps its surrounding spaces; the request log below shows it is sent untrimmed.
    auto reset =
        call<bool>([&](auto done) { datalayer_->requestNewPassowrd(" ada@example.org ", std::move(done)); });
    ASSERT_TRUE(reset.isSuccess());
    // The request succeeds as true even though the service was scripted to answer false.
    EXPECT_TRUE(reset.value());
    EXPECT_EQ(service_->requests("forgotPassword")[0]["body"]["variables"],
              (json{{"email", " ada@example.org "}}));

    auto requested = flag(&HVDatalayer::requestDeletion);
    ASSERT_TRUE(requested.isSuccess());
    EXPECT_TRUE(requested.value());
    auto cancelled = flag(&HVDatalayer::cancelDeletionRequest);
    ASSERT_TRUE(cancelled.isSuccess());
    EXPECT_TRUE(cancelled.value()); // one was pending
    auto again = flag(&HVDatalayer::cancelDeletionRequest);
    ASSERT_TRUE(again.isSuccess());
    // Cancelling when nothing is pending answers false instead of failing.
    EXPECT_FALSE(again.value()); // none was

    service_->scriptFault("requestDeletion",
                          {{"kind", "setField"}, {"path", "requestDeletion"}, {"value", false}});
    auto refused = flag(&HVDatalayer::requestDeletion);
    ASSERT_TRUE(refused.isSuccess());
    // The facade passes the service's false through for the deletion request.
    EXPECT_FALSE(refused.value());
    flag(&HVDatalayer::cancelDeletionRequest); // leave the account as seeded
}

TEST_F(HVDatalayerAccountTest, AppRecordWithNullOptionalFields) {
    using App = AppVersionQuery::Data::App;
    // Each optional text field of App, paired with its reader, so each can be nulled in turn.
    const std::pair<const char*, std::optional<std::string> (App::*)() const> fields[] = {
        {"checksum", &App::checksum}, {"downloadUrl", &App::downloadUrl}, {"updateUrl", &App::updateUrl}};
    for (const auto& [name, read] : fields) {
        SCOPED_TRACE(name);
        // One scripted null per iteration, each at the path of the field under test.
        service_->scriptFault("appVersion", {{"kind", "nullField"}, {"path", std::string("app.") + name}});
        auto v = appVersion();
        ASSERT_TRUE(v.isSuccess() && v.value());
        auto app = v.value()->app();
        // The nulled field reads as absent, while the required version is still read.
        EXPECT_FALSE((app.*read)());
        EXPECT_EQ(app.version(), "1.2.0");
    }
}

// Each answer fails the strict check; the request is sent three times, then the error is reported.
TEST_F(HVDatalayerAccountTest, AnswersFailingTheCheckAreRepeatedThenReported) {
    ASSERT_TRUE(profile().isSuccess()); // an earlier answer sits in the client's cache
    struct Case {
        const char* operation;
        json fault;
    } cases[] = {
        {"profile", {{"kind", "missingField"}, {"path", "account.subscriptions.0.finalPrice"}}},
        {"profile",
         {{"kind", "setField"}, {"path", "account.subscriptions.0.finalPrice"}, {"value", "9.99"}}},
        {"profile", {{"kind", "missingField"}, {"path", "me.token"}}},
        {"profile", {{"kind", "status"}, {"status", 500}}},
        {"appVersion", {{"kind", "nullField"}, {"path", "app"}}},
        {"appVersion", {{"kind", "missingField"}, {"path", "app.updateUrl"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.dump());
        service_->clearRequests();
        // The fault is scripted for three answers, so every send fails the check.
        service_->scriptFault(c.operation, c.fault, 3);
        // Only profile and appVersion appear in the cases, so the operation name chooses the call.
        bool failed = std::string(c.operation) == "profile" ? profile().isError() : appVersion().isError();
        EXPECT_TRUE(failed);
        // Three requests mean the first send and two repeats; the cached earlier answer is never
        // used.
        EXPECT_EQ(service_->requests(c.operation).size(), 3u);
    }
}

} // namespace
} // namespace hv
