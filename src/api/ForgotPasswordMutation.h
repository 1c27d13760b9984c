/*
 * Sends one `email` string and decodes a root holding a single required boolean. Apart from the
 * variable, it has the same shape as the other boolean-answer mutations.
 */
#pragma once
// Starts a password reset for an e-mail address.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <string>

namespace hv {

class ForgotPasswordMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "forgotPassword";
    static constexpr std::string_view kDocument = R"(mutation forgotPassword($email: String!) {
  forgotPassword(email: $email)
})";

    explicit ForgotPasswordMutation(std::string email) : email(std::move(email)) {}
    // Sent unchanged, blanks included.
    std::string email;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // `email` goes as a JSON string under the name the document declares as `$email`.
    nlohmann::json variables() const override { return {{"email", email}}; }

    class Data : public GraphQLRecord {
    public:
        static constexpr std::string_view kPossibleType = "_Mutation";
        static const gql::SelectionSet& selections() {
            static const gql::SelectionSet s{gql::Field{
                "forgotPassword", gql::nonNull(gql::boolean()), {gql::Argument{"email", "email"}}}};
            return s;
        }

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        // Builds the answer by hand under the `_Mutation` type.
        explicit Data(bool forgotPassword) : GraphQLRecord(kPossibleType) {
            setForgotPassword(forgotPassword);
        }

        bool forgotPassword() const { return boolean("forgotPassword"); }
        void setForgotPassword(bool v) { set("forgotPassword", v); }
    };
};

} // namespace hv
