/*
 * Describes the two-factor verification mutation, whose only variable is the token, together with
 * its fixed GraphQL document. The nested Data record reads and writes the non-null boolean result
 * under the "verify2fa" key. It can be built from a result map returned by the server, or from a
 * plain boolean when a result is made locally.
 */
#pragma once
// Confirms two-factor sign-in with the token the user received.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <string>

namespace hv {

class Verify2faMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "verify2fa";
    static constexpr std::string_view kDocument = R"(mutation verify2fa($token: String!) {
  verify2fa(token: $token)
})";

    explicit Verify2faMutation(std::string token) : token(std::move(token)) {}
    std::string token;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // The key must match $token in kDocument; renaming only one side would send a variable the
    // document does not declare.
    nlohmann::json variables() const override { return {{"token", token}}; }

    class Data : public GraphQLRecord {
    public:
        static constexpr std::string_view kPossibleType = "_Mutation";
        static const gql::SelectionSet& selections() {
            static const gql::SelectionSet s{
                gql::Field{"verify2fa", gql::nonNull(gql::boolean()), {gql::Argument{"token", "token"}}}};
            return s;
        }

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(bool verify2fa) : GraphQLRecord(kPossibleType) { setVerify2fa(verify2fa); }

        bool verify2fa() const { return boolean("verify2fa"); }
        void setVerify2fa(bool v) { set("verify2fa", v); }
    };
};

} // namespace hv
