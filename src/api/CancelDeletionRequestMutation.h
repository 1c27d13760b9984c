/*
 * A mutation with no variables whose answer is one required boolean at the root. The document
 * declares no arguments, so the class overrides only kind, document and operationName.
 */
#pragma once
// Withdraws a pending request to delete the signed-in user's account.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

namespace hv {

class CancelDeletionRequestMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "cancelDeletionRequest";
    static constexpr std::string_view kDocument = R"(mutation cancelDeletionRequest {
  cancelDeletionRequest
})";

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }

    class Data : public GraphQLRecord {
    public:
        static constexpr std::string_view kPossibleType = "_Mutation";
        // Data selects no `__typename`, so decoding removes that key if the response sends it. A
        // null or absent value fails decoding rather than reading as false.
        static const gql::SelectionSet& selections() {
            static const gql::SelectionSet s{
                gql::Field{"cancelDeletionRequest", gql::nonNull(gql::boolean())}};
            return s;
        }

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        // Builds the answer by hand under the `_Mutation` type.
        explicit Data(bool cancelDeletionRequest) : GraphQLRecord(kPossibleType) {
            setCancelDeletionRequest(cancelDeletionRequest);
        }

        bool cancelDeletionRequest() const { return boolean("cancelDeletionRequest"); }
        void setCancelDeletionRequest(bool v) { set("cancelDeletionRequest", v); }
    };
};

} // namespace hv
