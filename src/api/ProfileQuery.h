/*
 * Describes a fixed profile query that takes no variables, along with typed records over the JSON
 * map of its answer. Each nested class wraps one object of the answer and reads or writes its keys
 * through GraphQLRecord helpers such as text, optionalObject and list. A getter therefore builds
 * its nested record from the stored subtree on each call, and a setter writes the value back into
 * the same map. The records nest the way the query text does: Data holds me and account, and the
 * account holds owner, customer, subscriptions and usage.
 */
#pragma once
// The signed-in user's full profile: the user, and the account with its owner, billing customer and
// payment source, subscriptions with their priced items, and usage and limits. The user profile
// manager turns the answer's result map into its account records.

#include "api/ChargebeeItemPricePeriodUnit.h"
#include "api/ChargebeeSubscriptionStatus.h"
#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"
#include "api/MeQuery.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// The operation takes no arguments: it overrides only kind, document and operationName, unlike
// operations that send variables.
class ProfileQuery final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "profile";
    // Every object selection asks for __typename first. The alias `name: shortFullName` puts the
    // value under the key name in me's map. A field added here also needs an accessor, a
    // constructor argument and a selection entry in the matching record below.
    static constexpr std::string_view kDocument = R"(query profile {
  me {
    __typename
    id
    name: shortFullName
    token
    firstName
    lastName
    email
    authyEnabled
    deletionRequestedAt
  }
  account {
    __typename
    id
    active
    owner {
      __typename
      fullName
      firstFamilyName
      shortFullName
      id
      firstName
      lastName
      email
      authyEnabled
    }
    customer {
      __typename
      id
      primaryPaymentSource {
        __typename
        type
        card
        paypal
      }
    }
    subscriptions {
      __typename
      status
      nextBillingAt
      finalPrice
      period
      currencyCode
      itemPrices {
        __typename
        name
        period
        periodUnit
        itemFamily {
          __typename
          name
        }
      }
    }
    usage {
      __typename
      vpn {
        __typename
        current
        limit
        available
      }
      vpnPlus {
        __typename
        current
        limit
        available
      }
      users {
        __typename
        limit
      }
      list
    }
  }
})";

    // A subscription's billing period: text keys to a text or null.
    using PeriodMap = std::map<std::string, std::optional<std::string>>;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Query; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }

    // Both top-level fields are read as optionals, so a null me or a null account comes back as
    // std::nullopt rather than as a record.
    class Data : public GraphQLRecord {
    public:
        // The profile asks for the user with the me query's selection, so one record reads both.
        using Me = MeQuery::Data::Me;

        // The owner, customer and usage are read with object<>, so they are required, while
        // subscriptions is a list that may be empty.
        class Account : public GraphQLRecord {
        public:
            // Has the same possible type as me, but selects the extra name fields fullName and
            // firstFamilyName, so it needs its own record.
            class Owner : public GraphQLRecord {
            public:
                static constexpr std::string_view kPossibleType = "User";
                static const gql::SelectionSet& selections();

                // Wraps an already decoded map as it is; the tag only picks this overload over the
                // field-by-field constructor.
                Owner(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                Owner(std::string fullName, std::string firstFamilyName, std::string shortFullName,
                      std::string id, std::string firstName, std::string lastName, std::string email,
                      std::optional<bool> authyEnabled);

                std::string fullName() const { return text("fullName"); }
                void setFullName(std::string v) { set("fullName", std::move(v)); }
                std::string firstFamilyName() const { return text("firstFamilyName"); }
                void setFirstFamilyName(std::string v) { set("firstFamilyName", std::move(v)); }
                std::string shortFullName() const { return text("shortFullName"); }
                void setShortFullName(std::string v) { set("shortFullName", std::move(v)); }
                std::string id() const { return text("id"); }
                void setId(std::string v) { set("id", std::move(v)); }
                std::string firstName() const { return text("firstName"); }
                void setFirstName(std::string v) { set("firstName", std::move(v)); }
                std::string lastName() const { return text("lastName"); }
                void setLastName(std::string v) { set("lastName", std::move(v)); }
                std::string email() const { return text("email"); }
                void setEmail(std::string v) { set("email", std::move(v)); }
                // The only optional owner field: a null reads as std::nullopt, not as false.
                std::optional<bool> authyEnabled() const { return optionalBoolean("authyEnabled"); }
                void setAuthyEnabled(const std::optional<bool>& v) { set("authyEnabled", v); }
            };

            class Customer : public GraphQLRecord {
            public:
                // The card and paypal details stay raw JSON scalars instead of typed records, so
                // their inner shape is not checked when they are read.
                class PrimaryPaymentSource : public GraphQLRecord {
                public:
                    static constexpr std::string_view kPossibleType = "ChargebeePayment";
                    static const gql::SelectionSet& selections();

                    PrimaryPaymentSource(gql::FromResultMap tag, nlohmann::json map)
                        : GraphQLRecord(tag, std::move(map)) {}
                    PrimaryPaymentSource(std::string type, std::optional<Json> card,
                                         std::optional<Json> paypal);

                    std::string type() const { return text("type"); }
                    void setType(std::string v) { set("type", std::move(v)); }
                    // Payment details: the user's data, never logged.
                    std::optional<Json> card() const { return optionalJsonScalar("card"); }
                    void setCard(const std::optional<Json>& v) { set("card", v); }
                    std::optional<Json> paypal() const { return optionalJsonScalar("paypal"); }
                    void setPaypal(const std::optional<Json>& v) { set("paypal", v); }
                };

                static constexpr std::string_view kPossibleType = "ChargebeeCustomer";
                static const gql::SelectionSet& selections();

                Customer(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                Customer(std::string id, const std::optional<PrimaryPaymentSource>& primaryPaymentSource);

                std::string id() const { return text("id"); }
                void setId(std::string v) { set("id", std::move(v)); }
                // A null source yields std::nullopt, so callers must check it before they reach
                // card or paypal.
                std::optional<PrimaryPaymentSource> primaryPaymentSource() const {
                    return optionalObject<PrimaryPaymentSource>("primaryPaymentSource");
                }
                void setPrimaryPaymentSource(const std::optional<PrimaryPaymentSource>& v) {
                    set("primaryPaymentSource", v);
                }
            };

            class Subscription : public GraphQLRecord {
            public:
                class ItemPrice : public GraphQLRecord {
                public:
                    class ItemFamily : public GraphQLRecord {
                    public:
                        static constexpr std::string_view kPossibleType = "ChargebeeItemFamily";
                        static const gql::SelectionSet& selections();

                        ItemFamily(gql::FromResultMap tag, nlohmann::json map)
                            : GraphQLRecord(tag, std::move(map)) {}
                        explicit ItemFamily(std::string name);

                        std::string name() const { return text("name"); }
                        void setName(std::string v) { set("name", std::move(v)); }
                    };

                    static constexpr std::string_view kPossibleType = "ChargebeeItemPrice";
                    static const gql::SelectionSet& selections();

                    ItemPrice(gql::FromResultMap tag, nlohmann::json map)
                        : GraphQLRecord(tag, std::move(map)) {}
                    // The period, periodUnit and itemFamily arguments may be empty, while name is
                    // required.
                    ItemPrice(std::string name, std::optional<std::int64_t> period,
                              std::optional<ChargebeeItemPricePeriodUnit> periodUnit,
                              const std::optional<ItemFamily>& itemFamily);

                    std::string name() const { return text("name"); }
                    void setName(std::string v) { set("name", std::move(v)); }
                    std::optional<std::int64_t> period() const { return optionalInteger("period"); }
                    void setPeriod(const std::optional<std::int64_t>& v) { set("period", v); }
                    // Read as an enumeration through the ChargebeeItemPricePeriodUnitCase cases
                    // and returned as the optional ChargebeeItemPricePeriodUnit type.
                    std::optional<ChargebeeItemPricePeriodUnit> periodUnit() const {
                        return optionalEnumeration<ChargebeeItemPricePeriodUnitCase>("periodUnit");
                    }
                    void setPeriodUnit(const std::optional<ChargebeeItemPricePeriodUnit>& v) {
                        set("periodUnit", v);
                    }
                    std::optional<ItemFamily> itemFamily() const {
                        return optionalObject<ItemFamily>("itemFamily");
                    }
                    void setItemFamily(const std::optional<ItemFamily>& v) { set("itemFamily", v); }
                };

                static constexpr std::string_view kPossibleType = "ChargebeeSubscription";
                static const gql::SelectionSet& selections();

                Subscription(gql::FromResultMap tag, nlohmann::json map)
                    : GraphQLRecord(tag, std::move(map)) {}
                // Of the scalar arguments only finalPrice is required; status, nextBillingAt,
                // period and currencyCode may all be empty.
                Subscription(std::optional<ChargebeeSubscriptionStatus> status,
                             std::optional<std::string> nextBillingAt, double finalPrice,
                             const std::optional<PeriodMap>& period, std::optional<std::string> currencyCode,
                             const std::vector<ItemPrice>& itemPrices);

                std::optional<ChargebeeSubscriptionStatus> status() const {
                    return optionalEnumeration<ChargebeeSubscriptionStatusCase>("status");
                }
                void setStatus(const std::optional<ChargebeeSubscriptionStatus>& v) { set("status", v); }
                // Kept as the server's text; no date parsing happens here.
                std::optional<std::string> nextBillingAt() const { return optionalText("nextBillingAt"); }
                void setNextBillingAt(const std::optional<std::string>& v) { set("nextBillingAt", v); }
                // Apart from itemPrices, this is the only subscription field read as required; all
                // the others come back as optionals.
                double finalPrice() const { return number("finalPrice"); }
                void setFinalPrice(double v) { set("finalPrice", v); }
                // Returns the whole map, or std::nullopt when the field is null, and each entry's
                // value may itself be null.
                std::optional<PeriodMap> period() const;
                void setPeriod(const std::optional<PeriodMap>& v);
                std::optional<std::string> currencyCode() const { return optionalText("currencyCode"); }
                void setCurrencyCode(const std::optional<std::string>& v) { set("currencyCode", v); }
                // Builds and returns a new vector by value on each call, so keep the result when
                // you loop over it more than once.
                std::vector<ItemPrice> itemPrices() const { return list<ItemPrice>("itemPrices"); }
                void setItemPrices(const std::vector<ItemPrice>& v) { set("itemPrices", v); }
            };

            class Usage : public GraphQLRecord {
            public:
                // The current and limit counts and the available flag are all required fields.
                class Vpn : public GraphQLRecord {
                public:
                    static constexpr std::string_view kPossibleType = "TrackerLimit";
                    static const gql::SelectionSet& selections();

                    Vpn(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                    Vpn(std::int64_t current, std::int64_t limit, bool available);

                    std::int64_t current() const { return integer("current"); }
                    void setCurrent(std::int64_t v) { set("current", v); }
                    std::int64_t limit() const { return integer("limit"); }
                    void setLimit(std::int64_t v) { set("limit", v); }
                    bool available() const { return boolean("available"); }
                    void setAvailable(bool v) { set("available", v); }
                };

                // Both limits answer with the same fields, so one record reads either key.
                using VpnPlu = Vpn;

                // Shares the TrackerLimit type with Vpn but selects only limit, so it has a
                // smaller record of its own.
                class User : public GraphQLRecord {
                public:
                    static constexpr std::string_view kPossibleType = "TrackerLimit";
                    static const gql::SelectionSet& selections();

                    User(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                    explicit User(std::int64_t limit);

                    std::int64_t limit() const { return integer("limit"); }
                    void setLimit(std::int64_t v) { set("limit", v); }
                };

                static constexpr std::string_view kPossibleType = "AccountUsage";
                static const gql::SelectionSet& selections();

                Usage(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                // Each limit record is required, and list is a plain array of texts.
                Usage(const Vpn& vpn, const VpnPlu& vpnPlus, const User& users,
                      const std::vector<std::string>& list);

                Vpn vpn() const { return object<Vpn>("vpn"); }
                void setVpn(const Vpn& v) { set("vpn", v); }
                VpnPlu vpnPlus() const { return object<VpnPlu>("vpnPlus"); }
                void setVpnPlus(const VpnPlu& v) { set("vpnPlus", v); }
                User users() const { return object<User>("users"); }
                void setUsers(const User& v) { set("users", v); }
                // Returns the texts by value.
                std::vector<std::string> list() const;
                void setList(const std::vector<std::string>& v) { set("list", v); }
            };

            // A record built field by field passes this name to GraphQLRecord, as the QR code and
            // deletion records show with their own constructors.
            static constexpr std::string_view kPossibleType = "Account";
            static const gql::SelectionSet& selections();

            Account(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            Account(std::string id, bool active, const Owner& owner, const Customer& customer,
                    const std::vector<Subscription>& subscriptions, const Usage& usage);

            std::string id() const { return text("id"); }
            void setId(std::string v) { set("id", std::move(v)); }
            // A required boolean, so it is read as a plain bool and not an optional.
            bool active() const { return boolean("active"); }
            void setActive(bool v) { set("active", v); }
            Owner owner() const { return object<Owner>("owner"); }
            void setOwner(const Owner& v) { set("owner", v); }
            Customer customer() const { return object<Customer>("customer"); }
            void setCustomer(const Customer& v) { set("customer", v); }
            std::vector<Subscription> subscriptions() const { return list<Subscription>("subscriptions"); }
            void setSubscriptions(const std::vector<Subscription>& v) { set("subscriptions", v); }
            Usage usage() const { return object<Usage>("usage"); }
            void setUsage(const Usage& v) { set("usage", v); }
        };

        static constexpr std::string_view kPossibleType = "_Query";
        static const gql::SelectionSet& selections();

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        // Either argument may be empty; it is then stored as a null field.
        Data(const std::optional<Me>& me, const std::optional<Account>& account);

        std::optional<Me> me() const { return optionalObject<Me>("me"); }
        void setMe(const std::optional<Me>& v) { set("me", v); }
        std::optional<Account> account() const { return optionalObject<Account>("account"); }
        void setAccount(const std::optional<Account>& v) { set("account", v); }
    };
};

} // namespace hv
