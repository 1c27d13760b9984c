/*
 * Defines the selection sets that say how an answer to the me query is read into records, and the
 * constructors that build the same records from plain values through the setters.
 */
#include "api/MeQuery.h"

namespace hv {

const gql::SelectionSet& MeQuery::Data::selections() {
    // me is not wrapped in nonNull, so an answer with a null me still fits, and me() then gives
    // nothing.
    static const gql::SelectionSet s{gql::Field{"me", gql::object(&Me::selections)}};
    return s;
}

MeQuery::Data::Data(const std::optional<Me>& me) : GraphQLRecord(kPossibleType) {
    setMe(me);
}

const gql::SelectionSet& MeQuery::Data::Me::selections() {
    // token, authyEnabled and deletionRequestedAt are the only fields not marked nonNull, matching
    // the optional parameters of the constructor below.
    static const gql::SelectionSet s{
        gql::typenameField(),
        gql::Field{"id", gql::nonNull(gql::string())},
        gql::Field{"name", gql::nonNull(gql::string())}, // alias of shortFullName
        gql::Field{"token", gql::string()},
        gql::Field{"firstName", gql::nonNull(gql::string())},
        gql::Field{"lastName", gql::nonNull(gql::string())},
        gql::Field{"email", gql::nonNull(gql::string())},
        gql::Field{"authyEnabled", gql::boolean()},
        gql::Field{"deletionRequestedAt", gql::string()},
    };
    return s;
}

MeQuery::Data::Me::Me(std::string id, std::string name, std::optional<std::string> token,
                      std::string firstName, std::string lastName, std::string email,
                      std::optional<bool> authyEnabled, std::optional<std::string> deletionRequestedAt)
    : GraphQLRecord(kPossibleType) {
    setId(std::move(id));
    setName(std::move(name));
    setToken(token);
    setFirstName(std::move(firstName));
    setLastName(std::move(lastName));
    setEmail(std::move(email));
    setAuthyEnabled(authyEnabled);
    setDeletionRequestedAt(deletionRequestedAt);
}

} // namespace hv
