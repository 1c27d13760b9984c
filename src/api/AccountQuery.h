/*
 * A typed model of the account query: the operation's text and name, and a tree of records that
 * each wrap one JSON object of the answer. A record is made either from a decoded result map,
 * which is kept as given, or from typed values through its constructor. Its getters read its keys
 * back through GraphQLRecord's readers. The fields requested in kDocument must match those that
 * the selections() functions in the matching source file declare, because decoding checks "data"
 * against those sets.
 */
#pragma once
// The signed-in user's account in brief: identity, deletion request, each subscription's status and
// whether the VPN and VPN-plus services are available. Nothing in the application sends it today;
// ProfileQuery is the one in use.

#include "api/ChargebeeSubscriptionStatus.h"
#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>
#include <vector>

namespace hv {

class AccountQuery final : public GraphQLOperation {
public:
    // The same name as the one after "query" in kDocument.
    static constexpr std::string_view kOperationName = "account";
    // Each object below the root asks for __typename, and so does each selection set except
    // Data's.
    static constexpr std::string_view kDocument = R"(query account {
  me {
    __typename
    id
    email
    deletionRequestedAt
  }
  account {
    __typename
    subscriptions {
      __typename
      id
      status
    }
    usage {
      __typename
      vpn {
        __typename
        available
      }
      vpnPlus {
        __typename
        available
      }
    }
  }
})";

    // These three overrides answer the static constants, so the operation can be sent through the
    // GraphQLOperation interface.
    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Query; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }

    class Data : public GraphQLRecord {
    public:
        class Me : public GraphQLRecord {
        public:
            static constexpr std::string_view kPossibleType = "User";
            static const gql::SelectionSet& selections();

            // The tag picks this overload: the decoded object is stored unchanged and read lazily
            // by the getters.
            Me(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            Me(std::string id, std::string email, std::optional<std::string> deletionRequestedAt);

            // Non-null in the selection set, so this reads a plain text with no empty case.
            std::string id() const { return text("id"); }
            void setId(std::string v) { set("id", std::move(v)); }
            std::string email() const { return text("email"); }
            void setEmail(std::string v) { set("email", std::move(v)); }
            // Null in the answer, or a missing key, reads as no value.
            std::optional<std::string> deletionRequestedAt() const {
                return optionalText("deletionRequestedAt");
            }
            void setDeletionRequestedAt(const std::optional<std::string>& v) {
                set("deletionRequestedAt", v);
            }
        };

        class Account : public GraphQLRecord {
        public:
            class Subscription : public GraphQLRecord {
            public:
                static constexpr std::string_view kPossibleType = "ChargebeeSubscription";
                static const gql::SelectionSet& selections();

                Subscription(gql::FromResultMap tag, nlohmann::json map)
                    : GraphQLRecord(tag, std::move(map)) {}
                Subscription(std::string id, std::optional<ChargebeeSubscriptionStatus> status);

                std::string id() const { return text("id"); }
                void setId(std::string v) { set("id", std::move(v)); }
                // Reads the text through the ChargebeeSubscriptionStatusCase enumeration; per the
                // selection comment, texts that are not listed stay in the record.
                std::optional<ChargebeeSubscriptionStatus> status() const {
                    return optionalEnumeration<ChargebeeSubscriptionStatusCase>("status");
                }
                void setStatus(const std::optional<ChargebeeSubscriptionStatus>& v) { set("status", v); }
            };

            class Usage : public GraphQLRecord {
            public:
                class Vpn : public GraphQLRecord {
                public:
                    // Used as __typename when the record is built from values instead of decoded.
                    static constexpr std::string_view kPossibleType = "TrackerLimit";
                    static const gql::SelectionSet& selections();

                    Vpn(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                    explicit Vpn(bool available);

                    bool available() const { return boolean("available"); }
                    void setAvailable(bool v) { set("available", v); }
                };

                // Both limits answer with the same fields, so one record reads either key.
                using VpnPlu = Vpn;

                static constexpr std::string_view kPossibleType = "AccountUsage";
                static const gql::SelectionSet& selections();

                Usage(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
                Usage(const Vpn& vpn, const VpnPlu& vpnPlus);

                // "vpn" is non-null, so this returns the record directly rather than an optional.
                Vpn vpn() const { return object<Vpn>("vpn"); }
                void setVpn(const Vpn& v) { set("vpn", v); }
                // Reads the "vpnPlus" key with the same record type as vpn().
                VpnPlu vpnPlus() const { return object<VpnPlu>("vpnPlus"); }
                void setVpnPlus(const VpnPlu& v) { set("vpnPlus", v); }
            };

            static constexpr std::string_view kPossibleType = "Account";
            static const gql::SelectionSet& selections();

            Account(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            Account(const std::vector<Subscription>& subscriptions, const Usage& usage);

            // Each element is built from its object in the "subscriptions" array.
            std::vector<Subscription> subscriptions() const { return list<Subscription>("subscriptions"); }
            void setSubscriptions(const std::vector<Subscription>& v) { set("subscriptions", v); }
            Usage usage() const { return object<Usage>("usage"); }
            void setUsage(const Usage& v) { set("usage", v); }
        };

        // The root record's type name.
        static constexpr std::string_view kPossibleType = "_Query";
        static const gql::SelectionSet& selections();

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        Data(const std::optional<Me>& me, const std::optional<Account>& account);

        // Either root field can be missing, for instance when no one is signed in, so both come
        // back as optionals.
        std::optional<Me> me() const { return optionalObject<Me>("me"); }
        void setMe(const std::optional<Me>& v) { set("me", v); }
        std::optional<Account> account() const { return optionalObject<Account>("account"); }
        void setAccount(const std::optional<Account>& v) { set("account", v); }
    };
};

} // namespace hv
