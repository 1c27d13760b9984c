/*
 * Gives the profile query's nested records their selection sets and value constructors: Data holds
 * an optional me and account, an Account holds its owner, customer, subscriptions and usage, and
 * those hold their own parts down to item families. The period map and the usage list get
 * hand-written accessors here that work on the record's raw JSON.
 */
#include "api/ProfileQuery.h"

namespace hv {

using D = ProfileQuery::Data;
using A = ProfileQuery::Data::Account;

// Both top-level fields are nullable, so an answer lacking either still fits this selection; me
// reuses the selections of the Me type.
const gql::SelectionSet& D::selections() {
    static const gql::SelectionSet s{
        gql::Field{"me", gql::object(&Me::selections)},
        gql::Field{"account", gql::object(&Account::selections)},
    };
    return s;
}

// Builds the root record from values; either part may be nothing.
D::Data(const std::optional<Me>& me, const std::optional<Account>& account) : GraphQLRecord(kPossibleType) {
    setMe(me);
    setAccount(account);
}

const gql::SelectionSet& A::selections() {
    // Every Account field is nonNull, and the list of subscriptions admits no null entries.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"id", gql::nonNull(gql::string())},
        gql::Field{"active", gql::nonNull(gql::boolean())},
        gql::Field{"owner", gql::nonNull(gql::object(&Owner::selections))},
        gql::Field{"customer", gql::nonNull(gql::object(&Customer::selections))},
        gql::Field{"subscriptions",
                   gql::nonNull(gql::list(gql::nonNull(gql::object(&Subscription::selections))))},
        gql::Field{"usage", gql::nonNull(gql::object(&Usage::selections))},
    };
    return s;
}

// Builds an Account from parts already made, each through its own setter; no part may be absent,
// as in the selection set.
A::Account(std::string id, bool active, const Owner& owner, const Customer& customer,
           const std::vector<Subscription>& subscriptions, const Usage& usage)
    : GraphQLRecord(kPossibleType) {
    setId(std::move(id));
    setActive(active);
    setOwner(owner);
    setCustomer(customer);
    setSubscriptions(subscriptions);
    setUsage(usage);
}

const gql::SelectionSet& A::Owner::selections() {
    // The owner carries three name forms besides firstName and lastName; only authyEnabled may be
    // null.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"fullName", gql::nonNull(gql::string())},
        gql::Field{"firstFamilyName", gql::nonNull(gql::string())},
        gql::Field{"shortFullName", gql::nonNull(gql::string())},
        gql::Field{"id", gql::nonNull(gql::string())},
        gql::Field{"firstName", gql::nonNull(gql::string())},
        gql::Field{"lastName", gql::nonNull(gql::string())},
        gql::Field{"email", gql::nonNull(gql::string())},
        gql::Field{"authyEnabled", gql::boolean()},
    };
    return s;
}

A::Owner::Owner(std::string fullName, std::string firstFamilyName, std::string shortFullName, std::string id,
                std::string firstName, std::string lastName, std::string email,
                std::optional<bool> authyEnabled)
    : GraphQLRecord(kPossibleType) {
    setFullName(std::move(fullName));
    setFirstFamilyName(std::move(firstFamilyName));
    setShortFullName(std::move(shortFullName));
    setId(std::move(id));
    setFirstName(std::move(firstName));
    setLastName(std::move(lastName));
    setEmail(std::move(email));
    setAuthyEnabled(authyEnabled);
}

const gql::SelectionSet& A::Customer::selections() {
    // primaryPaymentSource is the one nullable field, so a customer with no payment source still
    // fits.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"id", gql::nonNull(gql::string())},
        gql::Field{"primaryPaymentSource", gql::object(&PrimaryPaymentSource::selections)},
    };
    return s;
}

A::Customer::Customer(std::string id, const std::optional<PrimaryPaymentSource>& primaryPaymentSource)
    : GraphQLRecord(kPossibleType) {
    setId(std::move(id));
    setPrimaryPaymentSource(primaryPaymentSource);
}

const gql::SelectionSet& A::Customer::PrimaryPaymentSource::selections() {
    // card and paypal use the Json scalar, so their contents arrive as compact JSON text rather
    // than as records; only type is required.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"type", gql::nonNull(gql::string())},
        gql::Field{"card", gql::json()},
        gql::Field{"paypal", gql::json()},
    };
    return s;
}

A::Customer::PrimaryPaymentSource::PrimaryPaymentSource(std::string type, std::optional<Json> card,
                                                        std::optional<Json> paypal)
    : GraphQLRecord(kPossibleType) {
    setType(std::move(type));
    setCard(card);
    setPaypal(paypal);
}

const gql::SelectionSet& A::Subscription::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        // Enumerations: the text comes from a JSON string or an integer's digits, as a text does; the
        // record keeps unlisted texts.
        gql::Field{"status", gql::string()},
        gql::Field{"nextBillingAt", gql::string()},
        gql::Field{"finalPrice", gql::nonNull(gql::floating())},
        gql::Field{"period", gql::textMap()},
        gql::Field{"currencyCode", gql::string()},
        gql::Field{"itemPrices", gql::nonNull(gql::list(gql::nonNull(gql::object(&ItemPrice::selections))))},
    };
    return s;
}

// status here and periodUnit in ItemPrice are typed enumerations in the constructors, while the
// selection sets read both as strings.
A::Subscription::Subscription(std::optional<ChargebeeSubscriptionStatus> status,
                              std::optional<std::string> nextBillingAt, double finalPrice,
                              const std::optional<PeriodMap>& period, std::optional<std::string> currencyCode,
                              const std::vector<ItemPrice>& itemPrices)
    : GraphQLRecord(kPossibleType) {
    setStatus(status);
    setNextBillingAt(nextBillingAt);
    setFinalPrice(finalPrice);
    setPeriod(period);
    setCurrencyCode(currencyCode);
    setItemPrices(itemPrices);
}

std::optional<ProfileQuery::PeriodMap> A::Subscription::period() const {
    // period is read from the raw record JSON: anything but an object gives nothing, and inside an
    // object only string members keep a value.
    auto v = find("period");
    if (!v || !v->is_object())
        return std::nullopt;
    PeriodMap out;
    for (const auto& [key, entry] : v->items())
        out[key] = entry.is_string() ? std::optional(entry.get<std::string>()) : std::nullopt;
    return out;
}

void A::Subscription::setPeriod(const std::optional<PeriodMap>& v) {
    // Nothing stores an explicit JSON null, not a missing key.
    if (!v) {
        set("period", nullptr);
        return;
    }
    auto object = nlohmann::json::object();
    for (const auto& [key, entry] : *v)
        object[key] = entry ? nlohmann::json(*entry) : nlohmann::json(nullptr);
    set("period", std::move(object));
}

const gql::SelectionSet& A::Subscription::ItemPrice::selections() {
    // name is the one required field; period, periodUnit and itemFamily may be null.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"name", gql::nonNull(gql::string())},
        gql::Field{"period", gql::integer()},
        gql::Field{"periodUnit", gql::string()}, // an enumeration, read as the status above
        gql::Field{"itemFamily", gql::object(&ItemFamily::selections)},
    };
    return s;
}

// Builds an ItemPrice from values; period is a 64-bit count and itemFamily an optional nested
// record.
A::Subscription::ItemPrice::ItemPrice(std::string name, std::optional<std::int64_t> period,
                                      std::optional<ChargebeeItemPricePeriodUnit> periodUnit,
                                      const std::optional<ItemFamily>& itemFamily)
    : GraphQLRecord(kPossibleType) {
    setName(std::move(name));
    setPeriod(period);
    setPeriodUnit(periodUnit);
    setItemFamily(itemFamily);
}

const gql::SelectionSet& A::Subscription::ItemPrice::ItemFamily::selections() {
    // An item family selects only its name.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"name", gql::nonNull(gql::string())},
    };
    return s;
}

A::Subscription::ItemPrice::ItemFamily::ItemFamily(std::string name) : GraphQLRecord(kPossibleType) {
    setName(std::move(name));
}

const gql::SelectionSet& A::Usage::selections() {
    // All four usage fields are required, and list holds non-null strings.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"vpn", gql::nonNull(gql::object(&Vpn::selections))},
        gql::Field{"vpnPlus", gql::nonNull(gql::object(&VpnPlu::selections))},
        gql::Field{"users", gql::nonNull(gql::object(&User::selections))},
        gql::Field{"list", gql::nonNull(gql::list(gql::nonNull(gql::string())))},
    };
    return s;
}

A::Usage::Usage(const Vpn& vpn, const VpnPlu& vpnPlus, const User& users,
                const std::vector<std::string>& list)
    : GraphQLRecord(kPossibleType) {
    setVpn(vpn);
    setVpnPlus(vpnPlus);
    setUsers(users);
    setList(list);
}

// Anything but an array yields an empty list, as does an empty array; non-string entries are
// skipped, so ["a",1,"b"] gives {"a","b"}.
std::vector<std::string> A::Usage::list() const {
    std::vector<std::string> out;
    if (auto v = find("list"); v && v->is_array())
        for (const auto& entry : *v)
            if (entry.is_string())
                out.push_back(entry.get<std::string>());
    return out;
}

const gql::SelectionSet& A::Usage::Vpn::selections() {
    // current and limit are 64-bit integers and available a boolean, all required.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"current", gql::nonNull(gql::integer())},
        gql::Field{"limit", gql::nonNull(gql::integer())},
        gql::Field{"available", gql::nonNull(gql::boolean())},
    };
    return s;
}

A::Usage::Vpn::Vpn(std::int64_t current, std::int64_t limit, bool available) : GraphQLRecord(kPossibleType) {
    setCurrent(current);
    setLimit(limit);
    setAvailable(available);
}

const gql::SelectionSet& A::Usage::User::selections() {
    // The users entry selects only a limit.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"limit", gql::nonNull(gql::integer())},
    };
    return s;
}

// Builds the users entry from its single limit.
A::Usage::User::User(std::int64_t limit) : GraphQLRecord(kPossibleType) {
    setLimit(limit);
}

} // namespace hv
