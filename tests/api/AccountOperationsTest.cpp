// The account, profile, user, password-reset, deletion, app-version and two-factor operations: their exact
// documents and variables, the billing enumerations, and the strict check of profile answers.
#include "DecodeRecord.h"
#include "api/AccountQuery.h"
#include "api/AppVersionQuery.h"
#include "api/CancelDeletionRequestMutation.h"
#include "api/ChargebeeItemPricePeriodUnit.h"
#include "api/ChargebeeSubscriptionStatus.h"
#include "api/Enable2faMutation.h"
#include "api/ForgotPasswordMutation.h"
#include "api/GraphQLDecoder.h"
#include "api/MeQuery.h"
#include "api/ProfileQuery.h"
#include "api/QrCodeQuery.h"
#include "api/RequestDeletionMutation.h"
#include "api/Verify2faMutation.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace hv {
namespace {

using nlohmann::json;
using Status = ChargebeeSubscriptionStatus;
using StatusCase = ChargebeeSubscriptionStatusCase;
using Unit = ChargebeeItemPricePeriodUnit;

// Pins each operation's document by its name, kind, exact length and opening text, and checks it
// ends on "}" with no trailing newline, carriage return or tab.
TEST(AccountOperations, DocumentsAreExact) {
    struct Case {
        std::shared_ptr<const GraphQLOperation> op;
        std::string_view name;
        GraphQLOperationKind kind;
        std::size_t length;
        std::string_view head;
    } cases[] = {
        {std::make_shared<AccountQuery>(), "account", GraphQLOperationKind::Query, 333,
         "query account {\n  me {\n    __typename\n    id\n"},
        {std::make_shared<ProfileQuery>(), "profile", GraphQLOperationKind::Query, 1082,
         "query profile {\n  me {\n    __typename\n    id\n    name: shortFullName\n"},
        {std::make_shared<MeQuery>(), "me", GraphQLOperationKind::Query, 157,
         "query me {\n  me {\n    __typename\n    id\n    name: shortFullName\n"},
        {std::make_shared<ForgotPasswordMutation>("a@b.c"), "forgotPassword", GraphQLOperationKind::Mutation,
         76, "mutation forgotPassword($email: String!) {\n  forgotPassword(email: $email)\n}"},
        {std::make_shared<RequestDeletionMutation>(), "requestDeletion", GraphQLOperationKind::Mutation, 46,
         "mutation requestDeletion {\n  requestDeletion\n}"},
        {std::make_shared<CancelDeletionRequestMutation>(), "cancelDeletionRequest",
         GraphQLOperationKind::Mutation, 58, "mutation cancelDeletionRequest {\n  cancelDeletionRequest\n}"},
        {std::make_shared<AppVersionQuery>("macos"), "appVersion", GraphQLOperationKind::Query, 155,
         "query appVersion($os: ID!) {\n  app(key: $os, channel: STABLE) {\n"},
        {std::make_shared<Enable2faMutation>(AuthyEnableInput("5550100", "1")), "enable2fa",
         GraphQLOperationKind::Mutation, 76,
         "mutation enable2fa($input: AuthyEnableInput!) {\n  enable2fa(input: $input)\n}"},
        {std::make_shared<Verify2faMutation>("123456"), "verify2fa", GraphQLOperationKind::Mutation, 66,
         "mutation verify2fa($token: String!) {\n  verify2fa(token: $token)\n}"},
        {std::make_shared<QrCodeQuery>(), "qrCode", GraphQLOperationKind::Query, 25,
         "query qrCode {\n  qrCode\n}"},
    };
    // All cases share one loop, so the trace names the operation whose check failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        auto doc = c.op->document();
        EXPECT_EQ(c.op->operationName(), c.name);
        EXPECT_EQ(c.op->kind(), c.kind);
        // The head only fixes the start; the length catches any change past it, even a single
        // added space.
        EXPECT_EQ(doc.size(), c.length);
        EXPECT_TRUE(doc.starts_with(c.head));
        EXPECT_TRUE(doc.ends_with("}"));
        EXPECT_FALSE(doc.ends_with("\n"));
        EXPECT_EQ(doc.find_first_of("\r\t"), std::string_view::npos);
    }
}

// Variables carry their values exactly as given: surrounding spaces are kept and an empty text is
// sent as "" rather than dropped or nulled.
TEST(AccountOperations, VariablesAreSentUnchanged) {
    EXPECT_EQ(ForgotPasswordMutation("  ada@example.org ").variables(),
              (json{{"email", "  ada@example.org "}}));
    EXPECT_EQ(AppVersionQuery("macos").variables(), (json{{"os", "macos"}})); // the channel stays in the text
    EXPECT_EQ(AppVersionQuery("").variables(), (json{{"os", ""}}));
    // The input record is sent as its map; its accessors read and write the entries.
    AuthyEnableInput phone(" 555 0100", "+1");
    EXPECT_EQ(Enable2faMutation(phone).variables(),
              (json{{"input", {{"cellphone", " 555 0100"}, {"countryCode", "+1"}}}}));
    // Setting the country code through its accessor changes only that entry of the input's map;
    // the phone number is read back unchanged.
    phone.setCountryCode("44");
    EXPECT_EQ(phone.countryCode(), "44");
    EXPECT_EQ(phone.cellphone(), " 555 0100");
    EXPECT_EQ(Verify2faMutation("").variables(), (json{{"token", ""}}));
    // Operations that take no variables give an empty JSON object, never null.
    const std::shared_ptr<const GraphQLOperation> plain[] = {
        std::make_shared<AccountQuery>(),
        std::make_shared<ProfileQuery>(),
        std::make_shared<MeQuery>(),
        std::make_shared<RequestDeletionMutation>(),
        std::make_shared<CancelDeletionRequestMutation>(),
        std::make_shared<QrCodeQuery>()};
    for (const auto& op : plain)
        EXPECT_EQ(op->variables(), json::object()) << op->operationName();
}

// Reading a raw value is case-sensitive: only the exact "ACTIVE" gives the listed case, while
// "active", "Active", "" and "EXPIRED" all become unknown values that keep their text unchanged.
TEST(AccountOperations, EnumerationsKeepUnlistedTextsAndTellThemApart) {
    EXPECT_EQ(Status::fromRawValue("ACTIVE"), StatusCase::active);
    for (const char* text : {"active", "Active", "", "EXPIRED"}) {
        auto s = Status::fromRawValue(text);
        EXPECT_TRUE(s.isUnknown()) << text;
        EXPECT_EQ(s.rawValue(), text);
    }
    // A catch-all holding a listed text is not that case, though both read "ACTIVE".
    auto unknownActive = Status::unknown("ACTIVE");
    EXPECT_NE(unknownActive, Status(StatusCase::active));
    EXPECT_EQ(unknownActive.rawValue(), Status(StatusCase::active).rawValue());
    EXPECT_EQ(Status::unknown("x"), Status::unknown("x"));
    EXPECT_NE(Status::unknown("x"), Status::unknown("y"));
    // The hash goes by raw text alone, so a catch-all and the listed case with the same text
    // collide, yet equality still tells them apart: the set keeps both paused entries as two.
    EXPECT_EQ(std::hash<Status>{}(unknownActive), std::hash<Status>{}(Status(StatusCase::active)));
    std::unordered_set<Status> set{Status(StatusCase::paused), Status::unknown("PAUSED")};
    EXPECT_EQ(set.size(), 2u);

    // allCases gives only the listed cases, in their declared order, and never a catch-all.
    std::vector<std::string> statuses, units;
    for (const auto& s : Status::allCases())
        statuses.push_back(s.rawValue());
    for (const auto& u : Unit::allCases())
        units.push_back(u.rawValue());
    EXPECT_EQ(statuses, (std::vector<std::string>{"FUTURE", "IN_TRIAL", "ACTIVE", "NON_RENEWING", "PAUSED",
                                                  "CANCELLED"}));
    EXPECT_EQ(units, (std::vector<std::string>{"DAY", "WEEK", "MONTH", "YEAR"}));
}

// JSON text maps to a case by its raw value, an integer becomes a catch-all of its decimal digits,
// and a float, Boolean, null, array or object throws type_error; writing gives the raw text back.
TEST(AccountOperations, EnumerationJson) {
    EXPECT_EQ(json("MONTH").get<Unit>(), ChargebeeItemPricePeriodUnitCase::month);
    EXPECT_EQ(json(42).get<Unit>(), Unit::unknown("42")); // an integer as its decimal digits
    EXPECT_EQ(json(Status(StatusCase::nonRenewing)), json("NON_RENEWING"));
    EXPECT_EQ(json(Status::unknown("lifetime")), json("lifetime"));
    for (const json& bad : {json(1.5), json(true), json(nullptr), json::array(), json::object()})
        EXPECT_THROW(bad.get<Status>(), json::type_error) << bad.dump();
}

// A complete profile answer's "data" as the service sends it.
json profileData() {
    // One item price with its own family record, placed in the subscription's itemPrices list.
    json item = {{"__typename", "ChargebeeItemPrice"},
                 {"name", "Halvern VPN Monthly"},
                 {"period", 1},
                 {"periodUnit", "MONTH"},
                 {"itemFamily", {{"__typename", "ChargebeeItemFamily"}, {"name", "Halvern VPN"}}}};
    // The subscription's period map holds a null "value", which the decoded map must keep as an
    // entry.
    json subscription = {{"__typename", "ChargebeeSubscription"},
                         {"status", "ACTIVE"},
                         {"nextBillingAt", "2027-01-13T00:00:00Z"},
                         {"finalPrice", 999},
                         {"period", {{"unit", "month"}, {"value", nullptr}}},
                         {"currencyCode", "EUR"},
                         {"itemPrices", {item}}};
    // One tracker record serves both limits here; the limits test later changes only vpnPlus to
    // show each limit reads its own key.
    json tracker = {{"__typename", "TrackerLimit"}, {"current", 0}, {"limit", 5}, {"available", true}};
    // The two users differ on purpose: me's authyEnabled is false while the owner's is null, and
    // the usage list is present but empty.
    return {{"me",
             {{"__typename", "User"},
              {"id", "u-1"},
              {"name", "Ada L."},
              {"token", "tok"},
              {"firstName", "Ada"},
              {"lastName", "Lovelace"},
              {"email", "ada@example.org"},
              {"authyEnabled", false},
              {"deletionRequestedAt", nullptr}}},
            {"account",
             {{"__typename", "Account"},
              {"id", "acc-1"},
              {"active", true},
              {"owner",
               {{"__typename", "User"},
                {"fullName", "Ada Lovelace"},
                {"firstFamilyName", "Lovelace"},
                {"shortFullName", "Ada L."},
                {"id", "u-1"},
                {"firstName", "Ada"},
                {"lastName", "Lovelace"},
                {"email", "ada@example.org"},
                {"authyEnabled", nullptr}}},
              {"customer",
               {{"__typename", "ChargebeeCustomer"},
                {"id", "cus-1"},
                {"primaryPaymentSource",
                 {{"__typename", "ChargebeePayment"},
                  {"type", "card"},
                  {"card", {{"brand", "visa"}, {"last4", "4242"}}},
                  {"paypal", nullptr}}}}},
              {"subscriptions", {subscription}},
              {"usage",
               {{"__typename", "AccountUsage"},
                {"vpn", tracker},
                {"vpnPlus", tracker},
                {"users", {{"__typename", "TrackerLimit"}, {"limit", 1}}},
                {"list", json::array()}}}}}};
}

// Decodes the complete answer and reads records at each depth, down to the item family's name.
TEST(AccountOperations, ProfileAnswerBuildsRecords) {
    auto data = decode<ProfileQuery::Data>(profileData());
    ASSERT_TRUE(data);
    auto me = data->me();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->name(), "Ada L.");
    // The document aliases shortFullName as "name", so me's map holds the value under "name" only.
    EXPECT_FALSE(me->resultMap().contains("shortFullName"));
    EXPECT_EQ(me->token(), "tok");
    auto account = data->account();
    ASSERT_TRUE(account);
    // The owner asks for shortFullName without an alias, so it keeps its own key.
    EXPECT_EQ(account->owner().shortFullName(), "Ada L.");
    EXPECT_EQ(account->owner().authyEnabled(), std::nullopt);
    // The card is kept as its JSON text, read back here by parsing it.
    auto card = account->customer().primaryPaymentSource()->card();
    ASSERT_TRUE(card && card->jsonVal());
    EXPECT_EQ(json::parse(*card->jsonVal()), (json{{"brand", "visa"}, {"last4", "4242"}}));
    auto subs = account->subscriptions();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].status(), Status(StatusCase::active));
    // An integer finalPrice of 999 is read as the floating value 999.0.
    EXPECT_EQ(subs[0].finalPrice(), 999.0);
    EXPECT_EQ(subs[0].period(), (ProfileQuery::PeriodMap{{"unit", "month"}, {"value", std::nullopt}}));
    EXPECT_EQ(subs[0].itemPrices().at(0).periodUnit(), Unit(ChargebeeItemPricePeriodUnitCase::month));
    EXPECT_EQ(subs[0].itemPrices().at(0).itemFamily()->name(), "Halvern VPN");
    EXPECT_TRUE(account->usage().list().empty());
    EXPECT_TRUE(account->usage().resultMap()["list"].is_array()); // empty, not absent
    EXPECT_EQ(account->usage().users().limit(), 1);

    // The two limits share one record type; each still reads its own key.
    auto limits = profileData();
    limits["account"]["usage"]["vpnPlus"]["limit"] = 2;
    limits["account"]["usage"]["vpnPlus"]["available"] = false;
    auto usage = decode<ProfileQuery::Data>(limits)->account()->usage();
    EXPECT_EQ(usage.vpn().limit(), 5);
    EXPECT_TRUE(usage.vpn().available());
    EXPECT_EQ(usage.vpnPlus().limit(), 2);
    EXPECT_FALSE(usage.vpnPlus().available());

    // Unlisted texts and nulls where the schema allows them.
    auto other = profileData();
    auto& sub = other["account"]["subscriptions"][0];
    sub["status"] = "active";
    sub["itemPrices"][0]["period"] = nullptr;
    sub["itemPrices"][0]["periodUnit"] = "FORTNIGHT";
    // The pushed copy already carries the first subscription's edits; nulling only its own period
    // lets the two nullable fields be checked on separate records.
    other["account"]["subscriptions"].push_back(sub);
    other["account"]["subscriptions"][1]["period"] = nullptr;
    other["me"]["token"] = nullptr;
    auto lenient = decode<ProfileQuery::Data>(other);
    ASSERT_TRUE(lenient);
    auto s0 = lenient->account()->subscriptions().at(0);
    EXPECT_EQ(s0.status(), Status::unknown("active"));
    EXPECT_EQ(s0.itemPrices().at(0).period(), std::nullopt);
    EXPECT_EQ(s0.itemPrices().at(0).periodUnit(), Unit::unknown("FORTNIGHT"));
    EXPECT_EQ(lenient->account()->subscriptions().at(1).period(), std::nullopt);
    EXPECT_EQ(lenient->me()->token(), std::nullopt);

    // Null me and account are allowed at the top and decode to empty accessors, not a failure.
    auto noAccount = profileData();
    noAccount["account"] = nullptr;
    noAccount["me"] = nullptr;
    auto empty = decode<ProfileQuery::Data>(noAccount);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->me());
    EXPECT_FALSE(empty->account());
}

// Each case breaks one spot of an otherwise complete answer and expects the whole decode to fail
// with the stated error kind.
TEST(AccountOperations, ProfileAnswerFailsAsAWhole) {
    using K = gql::DecodingError::Kind;
    struct Case {
        const char* what;
        std::vector<std::string> path; // from "data"
        std::optional<json> value;     // nothing: the key is removed
        K kind;
    } cases[] = {
        {"finalPrice missing",
         {"account", "subscriptions", "0", "finalPrice"},
         std::nullopt,
         K::MissingValue},
        {"finalPrice null", {"account", "subscriptions", "0", "finalPrice"}, json(nullptr), K::NullValue},
        {"finalPrice text",
         {"account", "subscriptions", "0", "finalPrice"},
         json("9.99"),
         K::CouldNotConvert},
        {"optional token missing", {"me", "token"}, std::nullopt, K::MissingValue},
        {"period holds a number",
         {"account", "subscriptions", "0", "period"},
         json{{"value", 1}},
         K::CouldNotConvert},
        {"period is a text",
         {"account", "subscriptions", "0", "period"},
         json("monthly"),
         K::CouldNotConvert},
        {"card is a text",
         {"account", "customer", "primaryPaymentSource", "card"},
         json("visa"),
         K::CouldNotConvert},
        {"status is a Boolean", {"account", "subscriptions", "0", "status"}, json(true), K::CouldNotConvert},
        {"usage list holds null", {"account", "usage", "list"}, json::array({nullptr}), K::NullValue},
        {"subscriptions null", {"account", "subscriptions"}, json(nullptr), K::NullValue},
        {"limit fractional", {"account", "usage", "vpn", "limit"}, json(5.5), K::CouldNotConvert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = profileData();
        // Walks to the parent of the last path segment: a segment starting with a digit indexes an
        // array, any other names an object key; for {"account", "subscriptions", "0",
        // "finalPrice"} the parent is data["account"]["subscriptions"][0].
        json* parent = &data;
        for (std::size_t i = 0; i + 1 < c.path.size(); ++i)
            parent = std::isdigit(c.path[i][0]) ? &(*parent)[std::stoul(c.path[i])] : &(*parent)[c.path[i]];
        // A value overwrites the key, while none erases it; erasing gives MissingValue even for
        // the optional token, whose key must still be present.
        if (c.value)
            (*parent)[c.path.back()] = *c.value;
        else
            parent->erase(c.path.back());
        std::optional<gql::DecodingError> error;
        // The decoder reports the failure through the pointer, so the answer is empty and the
        // error filled.
        EXPECT_FALSE(decode<ProfileQuery::Data>(data, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind);
    }

    // A status given as an integer is read as its digits (no failure).
    auto digits = profileData();
    // The integer 3 is read through the same digits rule as elsewhere.
    digits["account"]["subscriptions"][0]["status"] = 3;
    auto data = decode<ProfileQuery::Data>(digits);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->account()->subscriptions().at(0).status(), Status::unknown("3"));
}

// Memberwise constructors fill each record's map with its type name and with the given fields; a
// nothing is written as JSON null.
TEST(AccountOperations, MemberwiseRecordsCarryTheirTypeNames) {
    ProfileQuery::Data::Account::Usage::VpnPlu plus(1, 5, true);
    EXPECT_EQ(plus.resultMap()["__typename"], "TrackerLimit");
    EXPECT_EQ(plus.current(), 1);
    EXPECT_EQ(plus.limit(), 5);
    EXPECT_TRUE(plus.available());

    MeQuery::Data::Me me("u-1", "Ada L.", std::nullopt, "Ada", "Lovelace", "ada@example.org", true,
                         "2026-01-01");
    EXPECT_EQ(me.resultMap()["__typename"], "User");
    EXPECT_EQ(me.resultMap()["name"], "Ada L.");
    EXPECT_TRUE(me.resultMap()["token"].is_null());
    EXPECT_EQ(me.token(), std::nullopt);
    EXPECT_EQ(me.authyEnabled(), true);
    EXPECT_EQ(me.deletionRequestedAt(), "2026-01-01");

    AppVersionQuery::Data::App app("a-1", "Halvern", "1.2.0", "abc", std::nullopt, "https://x/y.pkg");
    EXPECT_EQ(app.resultMap()["__typename"], "App");
    EXPECT_EQ(app.checksum(), "abc");
    EXPECT_EQ(app.downloadUrl(), std::nullopt);
    EXPECT_EQ(app.updateUrl(), "https://x/y.pkg");

    // A catch-all status writes its raw text into the map, and a period map's missing value is
    // written as null.
    ProfileQuery::Data::Account::Subscription sub(Status::unknown("NEW"), std::nullopt, 5,
                                                  ProfileQuery::PeriodMap{{"unit", std::nullopt}}, "EUR", {});
    EXPECT_EQ(sub.resultMap()["status"], "NEW");
    EXPECT_EQ(sub.resultMap()["period"], (json{{"unit", nullptr}}));
    EXPECT_EQ(sub.status(), Status::unknown("NEW"));

    // A listed status writes its raw text, here "CANCELLED".
    AccountQuery::Data::Account::Subscription brief("sub-1", Status(StatusCase::cancelled));
    EXPECT_EQ(brief.resultMap()["status"], "CANCELLED");
}

// Nullable app fields accept null, but a null app or an absent key fails the decode.
TEST(AccountOperations, AppVersionAndAccountAnswers) {
    json app = {{"__typename", "App"}, {"id", "a"},           {"name", "Halvern"},
                {"version", "1.2.0"},  {"checksum", nullptr}, {"downloadUrl", nullptr},
                {"updateUrl", nullptr}};
    auto data = decode<AppVersionQuery::Data>(json{{"app", app}});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->app().checksum(), std::nullopt);
    EXPECT_EQ(data->app().updateUrl(), std::nullopt);
    EXPECT_FALSE(decode<AppVersionQuery::Data>(json{{"app", nullptr}}));
    app.erase("updateUrl");
    EXPECT_FALSE(decode<AppVersionQuery::Data>(json{{"app", app}}));

    json vpn = {{"__typename", "TrackerLimit"}, {"available", true}};
    json vpnPlus = {{"__typename", "TrackerLimit"}, {"available", false}};
    json account = {
        {"__typename", "Account"},
        {"subscriptions", {{{"__typename", "ChargebeeSubscription"}, {"id", "s"}, {"status", "PAUSED"}}}},
        {"usage", {{"__typename", "AccountUsage"}, {"vpn", vpn}, {"vpnPlus", vpnPlus}}}};
    // The shorter account answer decodes with a null me, and its two limits read their own
    // "available" keys.
    auto brief = decode<AccountQuery::Data>(json{{"me", nullptr}, {"account", account}});
    ASSERT_TRUE(brief);
    EXPECT_FALSE(brief->me());
    EXPECT_EQ(brief->account()->subscriptions().at(0).status(), Status(StatusCase::paused));
    EXPECT_TRUE(brief->account()->usage().vpn().available());
    EXPECT_FALSE(brief->account()->usage().vpnPlus().available());
}

// enable2fa is a required Boolean: false decodes, null fails, and the text "true" is no Boolean
// for verify2fa either.
TEST(AccountOperations, TwoFactorAnswers) {
    auto enabled = decode<Enable2faMutation::Data>(json{{"enable2fa", false}});
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(enabled->enable2fa());
    EXPECT_FALSE(decode<Enable2faMutation::Data>(json{{"enable2fa", nullptr}})); // required
    EXPECT_FALSE(decode<Verify2faMutation::Data>(json{{"verify2fa", "true"}}));
    EXPECT_TRUE(decode<Verify2faMutation::Data>(json{{"verify2fa", true}})->verify2fa());

    EXPECT_EQ(decode<QrCodeQuery::Data>(json{{"qrCode", nullptr}})->qrCode(), std::nullopt);
    EXPECT_EQ(decode<QrCodeQuery::Data>(json{{"qrCode", "otpauth://x"}})->qrCode(), "otpauth://x");
    EXPECT_FALSE(decode<QrCodeQuery::Data>(json::object())); // the optional key must still be there

    // Data records built directly carry the root type names "_Mutation" and "_Query".
    EXPECT_EQ(Enable2faMutation::Data(true).resultMap(),
              (json{{"__typename", "_Mutation"}, {"enable2fa", true}}));
    EXPECT_EQ(Verify2faMutation::Data(false).resultMap()["__typename"], "_Mutation");
    EXPECT_EQ(QrCodeQuery::Data(std::nullopt).resultMap(),
              (json{{"__typename", "_Query"}, {"qrCode", nullptr}}));
}

} // namespace
} // namespace hv
