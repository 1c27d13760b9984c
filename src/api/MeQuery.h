/*
 * Declares the me query: its document text, kind and name for the operation interface, and the
 * Data and Me records whose accessors read and write fields of the answer map by key. Records come
 * either from a decoded map through the FromResultMap constructor or from plain values through the
 * field constructor.
 */
#pragma once
// The signed-in user's record; the crash-report identity is built from it.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>

namespace hv {

class MeQuery final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "me";
    // The alias name: shortFullName makes the answer carry the short full name under the key
    // "name", which is the key the selection set and the Me accessors use.
    static constexpr std::string_view kDocument = R"(query me {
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
})";

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Query; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }

    class Data : public GraphQLRecord {
    public:
        class Me : public GraphQLRecord {
        public:
            // The type name given to GraphQLRecord when a Me is built from values.
            static constexpr std::string_view kPossibleType = "User";
            static const gql::SelectionSet& selections();

            // Wraps an already decoded answer map as it stands; the getters then read whatever
            // that map holds.
            Me(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            Me(std::string id, std::string name, std::optional<std::string> token, std::string firstName,
               std::string lastName, std::string email, std::optional<bool> authyEnabled,
               std::optional<std::string> deletionRequestedAt);

            // Fields marked nonNull in the selection set read through text(), nullable ones
            // through optionalText() or optionalBoolean(), so only the latter can report absence.
            std::string id() const { return text("id"); }
            void setId(std::string v) { set("id", std::move(v)); }
            // The user's short full name (the document asks for it under this key).
            std::string name() const { return text("name"); }
            void setName(std::string v) { set("name", std::move(v)); }
            // The sign-in token the request was made with: a secret, never logged.
            std::optional<std::string> token() const { return optionalText("token"); }
            void setToken(const std::optional<std::string>& v) { set("token", v); }
            std::string firstName() const { return text("firstName"); }
            void setFirstName(std::string v) { set("firstName", std::move(v)); }
            std::string lastName() const { return text("lastName"); }
            void setLastName(std::string v) { set("lastName", std::move(v)); }
            std::string email() const { return text("email"); }
            void setEmail(std::string v) { set("email", std::move(v)); }
            std::optional<bool> authyEnabled() const { return optionalBoolean("authyEnabled"); }
            void setAuthyEnabled(const std::optional<bool>& v) { set("authyEnabled", v); }
            std::optional<std::string> deletionRequestedAt() const {
                return optionalText("deletionRequestedAt");
            }
            void setDeletionRequestedAt(const std::optional<std::string>& v) {
                set("deletionRequestedAt", v);
            }
        };

        // The root type name given to GraphQLRecord when a Data is built from values.
        static constexpr std::string_view kPossibleType = "_Query";
        static const gql::SelectionSet& selections();

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(const std::optional<Me>& me);

        // Returns the nested record as a Me, or nothing when optionalObject finds none.
        std::optional<Me> me() const { return optionalObject<Me>("me"); }
        void setMe(const std::optional<Me>& v) { set("me", v); }
    };
};

} // namespace hv
