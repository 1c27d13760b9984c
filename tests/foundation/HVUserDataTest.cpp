// The account records: strict decoding (kinds and paths of failures), encoding without absent keys,
// HVAccount.active, the exact HVUserData description, and HVCard identity.
#include "foundation/HVUserData.h"

#include <cctype>
#include <gtest/gtest.h>
#include <unordered_set>

namespace hv {
namespace {

using nlohmann::json;
using K = HVDecodingError::Kind;

json subscription(const char* status = "ACTIVE") {
    // One subscription in the shape the decoder reads. period.value is null, which decodes as an
    // absent optional, and status is the only part the expiry cases vary.
    return {{"finalPrice", 9.99},
            {"period", {{"unit", "month"}, {"value", nullptr}}},
            {"itemPrices", {{{"name", "Monthly"}, {"period", 1}, {"periodUnit", "MONTH"}}}},
            {"nextBillingAt", "2027-01-13T00:00:00Z"},
            {"status", status}};
}

json vpnType(bool available) {
    // Usage figures for one VPN kind; the fixture varies only available between vpn and vpnPlus.
    return {{"available", available}, {"current", 0}, {"limit", 5}};
}

// A profile as the profile manager builds it from the profile query: with keys no record reads.
json profile() {
    // The payment card is JSON text held inside a string. Decoding keeps it as text and rejects an
    // object in that place, as a failure case below shows.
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
              {"active", false},
              {"owner",
               {{"fullName", "Owen Owner"},
                {"firstFamilyName", "Owner"},
                {"shortFullName", "Owen O."},
                {"id", "u-2"},
                {"firstName", "Owen"},
                {"lastName", "Owner"},
                {"email", "owen@example.org"},
                {"authyEnabled", true}}},
              {"customer",
               {{"id", "cus-1"},
                {"primaryPaymentSource",
                 {{"type", "card"}, {"card", "{\"last4\":\"4242\"}"}, {"paypal", nullptr}}}}},
              {"subscriptions", {subscription()}},
              {"usage",
               {{"users", {{"limit", 1}}},
                {"vpn", vpnType(true)},
                {"vpnPlus", vpnType(false)},
                {"list", {"vpn"}}}}}}};
}

// Sets (or, without a value, removes) the member at a path of keys and list indexes.
json with(json base, const std::vector<std::string>& path, std::optional<json> value) {
    // Walks every key but the last, stepping into a list index when the segment starts with a
    // digit. For example, {"account","subscriptions","0","status"} steps into account, then
    // subscriptions, then element 0. operator[] creates members that are missing on the way.
    json* parent = &base;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        parent = std::isdigit(path[i][0]) ? &(*parent)[std::stoul(path[i])] : &(*parent)[path[i]];
    // On a list, the last segment is an index and the element is replaced, with null when no value
    // is given, because a list element cannot be erased by key. On an object, no value removes the
    // key.
    if (parent->is_array())
        (*parent)[std::stoul(path.back())] = value.value_or(json());
    else if (value)
        (*parent)[path.back()] = *value;
    else
        parent->erase(path.back());
    return base;
}

// Decoding keeps the fields the records read and drops the rest. Comparing the two toJson outputs
// shows that removing unread keys changes nothing.
TEST(HVUserData, DecodesAProfileAndIgnoresUnreadKeys) {
    auto data = HVUserData::fromJson(profile());
    ASSERT_TRUE(data.me && data.account);
    EXPECT_EQ(data.me->name, "Ada L.");
    EXPECT_EQ(data.me->token, "tok");
    EXPECT_FALSE(data.me->authyEnabled);
    const auto& account = *data.account;
    EXPECT_EQ(account.owner.firstName, "Owen");
    EXPECT_EQ(account.customer->primaryPaymentSource->card, "{\"last4\":\"4242\"}");
    EXPECT_EQ(account.customer->primaryPaymentSource->paypal, std::nullopt);
    ASSERT_EQ(account.subscriptions.size(), 1u);
    // A subscription without an id decodes as absent, not as an empty string.
    EXPECT_EQ(account.subscriptions[0].id, std::nullopt);
    EXPECT_EQ(account.subscriptions[0].period.at("value"), std::nullopt);
    EXPECT_EQ(account.subscriptions[0].itemPrices.at(0).period, 1);
    EXPECT_EQ(account.usage.list, std::vector<std::string>{"vpn"});
    // Parts the profile does not send stay absent; they are not default-built.
    EXPECT_FALSE(account.me || account.creditInfo || account.homeAddress || account.contactInfo);

    // "__typename", "active", "deletionRequestedAt" and friends change nothing.
    json bare = profile();
    bare["me"].erase("__typename");
    bare["me"].erase("deletionRequestedAt");
    bare["account"].erase("__typename");
    bare["account"].erase("active");
    EXPECT_EQ(HVUserData::fromJson(bare).toJson(), data.toJson());

    // A whole JSON number is a valid price.
    auto whole =
        HVUserData::fromJson(with(profile(), {"account", "subscriptions", "0", "finalPrice"}, json(5)));
    EXPECT_EQ(whole.account->subscriptions[0].finalPrice, 5.0);

    // An empty object decodes with both top-level records absent, so me and account are optional
    // at the top.
    auto empty = HVUserData::fromJson(json::object());
    EXPECT_FALSE(empty.me || empty.account);
}

// Each case edits one spot of a valid profile and expects a given error kind and path. A removed
// required key gives keyNotFound, a null gives valueNotFound, and a wrong type gives typeMismatch,
// including 5.5 for an integer. The path is dotted with list indexes in brackets, for example
// account.subscriptions[0].status.
TEST(HVUserData, DecodingFailuresNameKindAndPath) {
    struct Case {
        const char* what;
        std::vector<std::string> path;
        std::optional<json> value; // nothing: the key is removed
        K kind;
        const char* errorPath;
    } cases[] = {
        {"authyEnabled missing", {"me", "authyEnabled"}, std::nullopt, K::keyNotFound, "me.authyEnabled"},
        {"authyEnabled null", {"me", "authyEnabled"}, json(nullptr), K::valueNotFound, "me.authyEnabled"},
        {"owner authyEnabled null",
         {"account", "owner", "authyEnabled"},
         json(nullptr),
         K::valueNotFound,
         "account.owner.authyEnabled"},
        {"Boolean as number", {"me", "authyEnabled"}, json(0), K::typeMismatch, "me.authyEnabled"},
        {"Boolean as text",
         {"account", "usage", "vpn", "available"},
         json("true"),
         K::typeMismatch,
         "account.usage.vpn.available"},
        {"integer fractional",
         {"account", "usage", "vpn", "limit"},
         json(5.5),
         K::typeMismatch,
         "account.usage.vpn.limit"},
        {"text as number", {"me", "email"}, json(7), K::typeMismatch, "me.email"},
        {"optional of another type", {"me", "token"}, json(12), K::typeMismatch, "me.token"},
        {"payment card as object",
         {"account", "customer", "primaryPaymentSource", "card"},
         json{{"last4", "1"}},
         K::typeMismatch,
         "account.customer.primaryPaymentSource.card"},
        {"status null",
         {"account", "subscriptions", "0", "status"},
         json(nullptr),
         K::valueNotFound,
         "account.subscriptions[0].status"},
        {"nextBillingAt missing",
         {"account", "subscriptions", "0", "nextBillingAt"},
         std::nullopt,
         K::keyNotFound,
         "account.subscriptions[0].nextBillingAt"},
        {"period missing",
         {"account", "subscriptions", "0", "period"},
         std::nullopt,
         K::keyNotFound,
         "account.subscriptions[0].period"},
        {"period value a number",
         {"account", "subscriptions", "0", "period", "value"},
         json(1),
         K::typeMismatch,
         "account.subscriptions[0].period.value"},
        {"item period null",
         {"account", "subscriptions", "0", "itemPrices", "0", "period"},
         json(nullptr),
         K::valueNotFound,
         "account.subscriptions[0].itemPrices[0].period"},
        {"item periodUnit missing",
         {"account", "subscriptions", "0", "itemPrices", "0", "periodUnit"},
         std::nullopt,
         K::keyNotFound,
         "account.subscriptions[0].itemPrices[0].periodUnit"},
        {"list element null",
         {"account", "usage", "list", "0"},
         json(nullptr),
         K::valueNotFound,
         "account.usage.list[0]"},
        {"subscriptions not a list",
         {"account", "subscriptions"},
         json::object(),
         K::typeMismatch,
         "account.subscriptions"},
        {"usage missing", {"account", "usage"}, std::nullopt, K::keyNotFound, "account.usage"},
        {"account not an object", {"account"}, json("acc-1"), K::typeMismatch, "account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            HVUserData::fromJson(with(profile(), c.path, c.value));
            // A decode that succeeds is itself a failure, whichever case it is.
            ADD_FAILURE() << "decoded";
        } catch (const HVDecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.pathText(), c.errorPath);
            // Errors are logged: they never carry the profile's values.
            EXPECT_EQ(e.description().find("ada@example.org"), std::string::npos);
        }
    }
    // A top-level array is rejected; only the exception type is checked.
    EXPECT_THROW(HVUserData::fromJson(json::array()), HVDecodingError);
    try {
        // Truncated text fails before any field is read, so the kind is dataCorrupted rather than
        // one of the field kinds.
        HVUserData::fromJsonText("{\"me\": ");
        ADD_FAILURE() << "decoded";
    } catch (const HVDecodingError& e) {
        EXPECT_EQ(e.kind(), K::dataCorrupted);
    }
}

// Encoding leaves absent optionals out entirely instead of writing null. The exception is
// period.value, whose null is kept as an entry of the period map.
TEST(HVUserData, EncodingRoundTripsWithoutAbsentKeys) {
    auto data = HVUserData::fromJson(profile());
    data.account->subscriptions[0].id = "sub-1";
    // A card without an id, so the encoded card must lack the id key.
    data.account->creditInfo = HVIDMCreditInfo{{HVCard{std::nullopt, "424242", "visa", "**** 4242"}}};
    data.account->homeAddress = HVIDMHomeAddress{"1 Way", "", "Town", "ST", "12345", "AT"};
    data.account->contactInfo = HVIDMContactInfo{{"+43"}, {}, {"a@b.c"}};
    data.account->isShowPassword = false;

    json encoded = data.toJson();
    EXPECT_FALSE(encoded["me"].contains("deletionRequestedAt"));
    EXPECT_FALSE(encoded["account"].contains("halvernPlan"));
    EXPECT_FALSE(encoded["account"].contains("me"));
    EXPECT_FALSE(encoded["account"]["customer"]["primaryPaymentSource"].contains("paypal"));
    EXPECT_TRUE(encoded["account"]["subscriptions"][0]["period"]["value"].is_null());
    EXPECT_FALSE(encoded["account"]["creditInfo"]["creditCards"][0].contains("id"));
    // The masked number is written under the snake-case key masked_number.
    EXPECT_EQ(encoded["account"]["creditInfo"]["creditCards"][0]["masked_number"], "**** 4242");

    // Round trip through text: the second encoding must equal the first, key for key, and the
    // fields set above must survive.
    auto again = HVUserData::fromJsonText(data.toJsonText());
    EXPECT_EQ(again.toJson(), encoded);
    EXPECT_EQ(again.account->subscriptions[0].id, "sub-1");
    EXPECT_EQ(again.account->homeAddress->city, "Town");
    EXPECT_EQ(again.account->isShowPassword, false);

    // A profile taken straight from the fixture has no subscription id, so the key is absent after
    // encoding.
    auto noId = HVUserData::fromJson(profile()).toJson();
    EXPECT_FALSE(noId["account"]["subscriptions"][0].contains("id"));
}

// active() reads only the first subscription's status and is true for exactly ACTIVE, IN_TRIAL and
// NON_RENEWING, case-sensitively. For example, {CANCELLED, ACTIVE} is inactive while {ACTIVE,
// CANCELLED} is active, and an empty list is inactive.
TEST(HVUserData, AccountActiveLooksOnlyAtTheFirstSubscription) {
    struct Case {
        std::vector<const char*> statuses;
        bool active;
    } cases[] = {
        {{}, false},
        {{"ACTIVE"}, true},
        {{"IN_TRIAL"}, true},
        {{"NON_RENEWING"}, true},
        {{"active"}, false},
        {{"PAUSED"}, false},
        {{"CANCELLED", "ACTIVE"}, false},
        {{"ACTIVE", "CANCELLED"}, true},
    };
    for (const auto& c : cases) {
        json subs = json::array();
        for (auto s : c.statuses)
            subs.push_back(subscription(s));
        // Replaces the fixture's subscriptions list as a whole with the array built for this case.
        auto data = HVUserData::fromJson(with(profile(), {"account", "subscriptions"}, subs));
        EXPECT_EQ(data.account->active(), c.active) << json(c.statuses).dump();
    }
}

// description() quotes and escapes text and writes nil for absent parts. account.name comes from
// the account's own me when that is set, otherwise from the owner's first name. account.name and
// account.active are separated by a space only, as the expected texts keep.
TEST(HVUserData, DescriptionFormat) {
    auto full = HVUserData::fromJson(profile());
    auto ownMe = full;
    ownMe.account->me = HVUserMe{std::nullopt, "u-3", "Mia", "Member", "Mia M.", "mia@example.org", false};
    auto noSubs = HVUserData::fromJson(with(profile(), {"account", "subscriptions"}, json::array()));
    auto onlyMe = full;
    onlyMe.account.reset();
    auto quoted = onlyMe;
    // Carries a quote, a backslash and a newline, each of which must come out backslash-escaped.
    quoted.me->name = "Ann \"A\" \\ B\n";
    struct Case {
        const char* what;
        HVUserData data;
        const char* text;
    } cases[] = {
        {"empty", HVUserData{},
         "HVUserData(me.name: nil, me.email: nil, me.authyEnabled: nil, account.name: nil account.active: "
         "nil, "
         "account.subscriptions: nil"},
        {"owner's name", full,
         "HVUserData(me.name: \"Ada L.\", me.email: \"ada@example.org\", "
         "me.authyEnabled: "
         "false, account.name: \"Owen\" account.active: true, "
         "account.subscriptions: 1"},
        {"account's own me", ownMe,
         "HVUserData(me.name: \"Ada L.\", me.email: \"ada@example.org\", "
         "me.authyEnabled: "
         "false, account.name: \"Mia\" account.active: true, "
         "account.subscriptions: 1"},
        {"no subscriptions", noSubs,
         "HVUserData(me.name: \"Ada L.\", me.email: \"ada@example.org\", "
         "me.authyEnabled: "
         "false, account.name: \"Owen\" account.active: false, "
         "account.subscriptions: 0"},
        {"escaped text", quoted,
         "HVUserData(me.name: \"Ann \\\"A\\\" \\\\ B\\n\", me.email: "
         "\"ada@example.org\", "
         "me.authyEnabled: false, account.name: nil account.active: nil, account.subscriptions: "
         "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.data.description(), c.text) << c.what;

    // What log lines show instead: no name, no e-mail.
    EXPECT_EQ(full.redactedDescription(),
              "HVUserData(me.name: <private>, me.email: <private>, me.authyEnabled: "
              "false, account.name: <private> account.active: true, "
              "account.subscriptions: 1");
    // With no account and no me there is nothing to hide, so the redacted text equals the plain
    // one.
    EXPECT_EQ(HVUserData{}.redactedDescription(), HVUserData{}.description());
}

TEST(HVUserData, CardsAreIdentifiedByIdAlone) {
    // Equality and hashing use the id alone. a and b share an id and are equal despite different
    // numbers; the two cards without an id are equal to each other. The set of five therefore
    // keeps three.
    HVCard a{"c-1", "424242", "visa", "**** 4242"};
    HVCard b{"c-1", "555555", "mastercard", "**** 4444"};
    HVCard c{"c-2", "424242", "visa", "**** 4242"};
    HVCard none1{std::nullopt, "1", "x", "1"}, none2{std::nullopt, "2", "y", "2"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<HVCard>{}(a), std::hash<HVCard>{}(b));
    EXPECT_NE(a, c);
    EXPECT_EQ(none1, none2);
    EXPECT_NE(none1, a);
    std::unordered_set<HVCard> set{a, b, c, none1, none2};
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace hv
