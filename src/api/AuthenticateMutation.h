/*
 * Sends the AuthenticationInput as the `user` variable and decodes a `_Mutation` root whose
 * `authenticate` object may be null. Both `authenticate` and its `token` are nullable in the
 * selections, so callers deal with nested optionals: no object, or an object without a token.
 */
#pragma once
// Sign-in: e-mail and password for a token.

#include "api/AuthenticationInput.h"
#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>

namespace hv {

class AuthenticateMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "authenticate";
    static constexpr std::string_view kDocument = R"(mutation authenticate($user: AuthenticationInput!) {
  authenticate(user: $user) {
    __typename
    token
  }
})";

    explicit AuthenticateMutation(AuthenticationInput user) : user(std::move(user)) {}
    AuthenticationInput user;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // The input's JSON goes under `user`, the name the document declares as `$user`.
    nlohmann::json variables() const override { return {{"user", user.jsonValue()}}; }

    class Data : public GraphQLRecord {
    public:
        class Authenticate : public GraphQLRecord {
        public:
            static constexpr std::string_view kPossibleType = "User";
            static const gql::SelectionSet& selections() {
                // `__typename` is selected so it survives decoding, since unselected keys are
                // dropped.
                static const gql::SelectionSet s{gql::typenameField(), gql::Field{"token", gql::string()}};
                return s;
            }
            Authenticate(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            explicit Authenticate(std::optional<std::string> token) : GraphQLRecord(kPossibleType) {
                setToken(token);
            }

            std::optional<std::string> token() const { return optionalText("token"); }
            void setToken(const std::optional<std::string>& v) { set("token", v); }
        };

        static constexpr std::string_view kPossibleType = "_Mutation";
        static const gql::SelectionSet& selections() {
            static const gql::SelectionSet s{gql::Field{
                "authenticate", gql::object(&Authenticate::selections), {gql::Argument{"user", "user"}}}};
            return s;
        }
        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        // Builds an answer field by field, stamped with kPossibleType.
        explicit Data(const std::optional<Authenticate>& authenticate) : GraphQLRecord(kPossibleType) {
            setAuthenticate(authenticate);
        }

        std::optional<Authenticate> authenticate() const {
            return optionalObject<Authenticate>("authenticate");
        }
        void setAuthenticate(const std::optional<Authenticate>& v) { set("authenticate", v); }
    };
};

} // namespace hv
