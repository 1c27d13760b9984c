/*
 * Sends a mutation with no variables and reads its single required boolean from the _Mutation
 * root.
 */
#pragma once
// Asks for the deletion of the signed-in user's account.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

namespace hv {

class RequestDeletionMutation final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "requestDeletion";
    static constexpr std::string_view kDocument = R"(mutation requestDeletion {
  requestDeletion
})";

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Mutation; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }

    class Data : public GraphQLRecord {
    public:
        static constexpr std::string_view kPossibleType = "_Mutation";
        static const gql::SelectionSet& selections() {
            // The field is declared non-null, which is why requestDeletion() returns a plain bool
            // rather than an optional.
            static const gql::SelectionSet s{gql::Field{"requestDeletion", gql::nonNull(gql::boolean())}};
            return s;
        }

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(bool requestDeletion) : GraphQLRecord(kPossibleType) {
            setRequestDeletion(requestDeletion);
        }

        bool requestDeletion() const { return boolean("requestDeletion"); }
        void setRequestDeletion(bool v) { set("requestDeletion", v); }
    };
};

} // namespace hv
