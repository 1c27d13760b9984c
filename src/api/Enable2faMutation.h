/*
 * Sends an AuthyEnableInput as the `input` variable and decodes a root holding one required
 * boolean, `enable2fa`. No object is selected, so there is no `__typename` to keep.
 */
#pragma once
// Starts two-factor sign-in for the signed-in user with a phone number.

#include "api/AuthyEnableInput.h"
#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

namespace hv {

class Enable2faMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "enable2fa";
    static constexpr std::string_view kDocument = R"(mutation enable2fa($input: AuthyEnableInput!) {
  enable2fa(input: $input)
})";

    explicit Enable2faMutation(AuthyEnableInput input) : input(std::move(input)) {}
    AuthyEnableInput input;

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }
    // The variable name `input` must match `$input` in the document; its value is the input's
    // JSON.
    nlohmann::json variables() const override { return {{"input", input.jsonValue()}}; }

    class Data : public GraphQLRecord {
    public:
        static constexpr std::string_view kPossibleType = "_Mutation";
        static const gql::SelectionSet& selections() {
            static const gql::SelectionSet s{
                gql::Field{"enable2fa", gql::nonNull(gql::boolean()), {gql::Argument{"input", "input"}}}};
            return s;
        }

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(bool enable2fa) : GraphQLRecord(kPossibleType) { setEnable2fa(enable2fa); }

        bool enable2fa() const { return boolean("enable2fa"); }
        void setEnable2fa(bool v) { set("enable2fa", v); }
    };
};

} // namespace hv
