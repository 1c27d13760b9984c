/*
 * Sends a CreateUserInput as `user` and decodes a `_Mutation` root in which the `createUser`
 * object, and that object's `token`, may each be null. It has the same shape as
 * AuthenticateMutation; only the field name and the input type differ.
 */
#pragma once
// Sign-up: a new account, answered with its token.

#include "api/CreateUserInput.h"
#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>

namespace hv {

class CreateUserMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "createUser";
    static constexpr std::string_view kDocument = R"(mutation createUser($user: CreateUserInput!) {
  createUser(user: $user) {
    __typename
    token
  }
})";

    explicit CreateUserMutation(CreateUserInput user) : user(std::move(user)) {}
    CreateUserInput user;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // The input's JSON goes under `user`, matching `$user` in the document.
    nlohmann::json variables() const override { return {{"user", user.jsonValue()}}; }

    class Data : public GraphQLRecord {
    public:
        class CreateUser : public GraphQLRecord {
        public:
            static constexpr std::string_view kPossibleType = "User";
            static const gql::SelectionSet& selections() {
                // Selects `__typename` and a nullable `token`; the decoder drops any other key the
                // server adds to this object.
                static const gql::SelectionSet s{gql::typenameField(), gql::Field{"token", gql::string()}};
                return s;
            }
            CreateUser(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
            explicit CreateUser(std::optional<std::string> token) : GraphQLRecord(kPossibleType) {
                setToken(token);
            }

            std::optional<std::string> token() const { return optionalText("token"); }
            void setToken(const std::optional<std::string>& v) { set("token", v); }
        };

        static constexpr std::string_view kPossibleType = "_Mutation";
        static const gql::SelectionSet& selections() {
            // There is no nonNull wrapper, so a null `createUser` passes decoding and reads back
            // as an empty optional. The argument maps field argument `user` to variable `user`.
            static const gql::SelectionSet s{gql::Field{
                "createUser", gql::object(&CreateUser::selections), {gql::Argument{"user", "user"}}}};
            return s;
        }
        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(const std::optional<CreateUser>& createUser) : GraphQLRecord(kPossibleType) {
            setCreateUser(createUser);
        }

        std::optional<CreateUser> createUser() const { return optionalObject<CreateUser>("createUser"); }
        void setCreateUser(const std::optional<CreateUser>& v) { set("createUser", v); }
    };
};

} // namespace hv
