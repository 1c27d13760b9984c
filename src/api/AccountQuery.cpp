/*
 * Builds the static selection sets that describe the account query's answer for decoding, and the
 * constructors that make records from typed values. Each selections() builds its set once, on
 * first call, and returns the same object afterwards. The nested sets point to their children's
 * selections functions. Each constructor passes its class's kPossibleType to the base and then
 * stores every field through its setter, so a built record holds the same keys a decoded one
 * would.
 */
#include "api/AccountQuery.h"

namespace hv {

using D = AccountQuery::Data;

const gql::SelectionSet& D::selections() {
    // The root selects no __typename, unlike the nested sets below.
    static const gql::SelectionSet s{
        gql::Field{"me", gql::object(&Me::selections)},
        gql::Field{"account", gql::object(&Account::selections)},
    };
    return s;
}

D::Data(const std::optional<Me>& me, const std::optional<Account>& account) : GraphQLRecord(kPossibleType) {
    // Absent values are passed to the setters as they are, so "me" and "account" may be stored
    // empty.
    setMe(me);
    setAccount(account);
}

const gql::SelectionSet& D::Me::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"id", gql::nonNull(gql::string())},
        gql::Field{"email", gql::nonNull(gql::string())},
        gql::Field{"deletionRequestedAt", gql::string()},
    };
    return s;
}

D::Me::Me(std::string id, std::string email, std::optional<std::string> deletionRequestedAt)
    : GraphQLRecord(kPossibleType) {
    setId(std::move(id));
    setEmail(std::move(email));
    setDeletionRequestedAt(deletionRequestedAt);
}

const gql::SelectionSet& D::Account::selections() {
    // Each subscription and the subscription list must be present; the list can still be empty.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"subscriptions",
                   gql::nonNull(gql::list(gql::nonNull(gql::object(&Subscription::selections))))},
        gql::Field{"usage", gql::nonNull(gql::object(&Usage::selections))},
    };
    return s;
}

D::Account::Account(const std::vector<Subscription>& subscriptions, const Usage& usage)
    : GraphQLRecord(kPossibleType) {
    setSubscriptions(subscriptions);
    setUsage(usage);
}

const gql::SelectionSet& D::Account::Subscription::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"id", gql::nonNull(gql::string())},
        // An enumeration: its text comes from a JSON string or an integer's digits, as a text does;
        // the record keeps unlisted texts.
        gql::Field{"status", gql::string()},
    };
    return s;
}

D::Account::Subscription::Subscription(std::string id, std::optional<ChargebeeSubscriptionStatus> status)
    : GraphQLRecord(kPossibleType) {
    setId(std::move(id));
    setStatus(status);
}

const gql::SelectionSet& D::Account::Usage::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"vpn", gql::nonNull(gql::object(&Vpn::selections))},
        gql::Field{"vpnPlus", gql::nonNull(gql::object(&VpnPlu::selections))},
    };
    return s;
}

D::Account::Usage::Usage(const Vpn& vpn, const VpnPlu& vpnPlus) : GraphQLRecord(kPossibleType) {
    setVpn(vpn);
    setVpnPlus(vpnPlus);
}

const gql::SelectionSet& D::Account::Usage::Vpn::selections() {
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"available", gql::nonNull(gql::boolean())},
    };
    return s;
}

// Only "available" is set; __typename comes from kPossibleType, "TrackerLimit", via the base
// constructor.
D::Account::Usage::Vpn::Vpn(bool available) : GraphQLRecord(kPossibleType) {
    setAvailable(available);
}

} // namespace hv
