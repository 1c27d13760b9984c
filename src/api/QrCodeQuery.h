/*
 * Sends a query with no variables for a single nullable text field, and wraps the answer in a
 * record with one field.
 */
#pragma once
// The signed-in user's two-factor QR code, when the service has one.

#include "api/GraphQLOperation.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLSelection.h"

#include <optional>
#include <string>

namespace hv {

class QrCodeQuery final : public GraphQLOperation {
public:
    static constexpr std::string_view kOperationName = "qrCode";
    static constexpr std::string_view kDocument = R"(query qrCode {
  qrCode
})";

    GraphQLOperationKind kind() const override { return GraphQLOperationKind::Query; }
    std::string_view document() const override { return kDocument; }
    std::string_view operationName() const override { return kOperationName; }

    class Data : public GraphQLRecord {
    public:
        static constexpr std::string_view kPossibleType = "_Query";
        // The root selection has no __typename entry, unlike nested records, and its field is
        // nullable, which matches the optional accessor.
        static const gql::SelectionSet& selections() {
            static const gql::SelectionSet s{gql::Field{"qrCode", gql::string()}};
            return s;
        }

        Data(gql::FromResultMap tag, nlohmann::json map) : GraphQLRecord(tag, std::move(map)) {}
        explicit Data(std::optional<std::string> qrCode) : GraphQLRecord(kPossibleType) { setQrCode(qrCode); }

        // A null code comes back as std::nullopt rather than as an empty text.
        std::optional<std::string> qrCode() const { return optionalText("qrCode"); }
        void setQrCode(const std::optional<std::string>& v) { set("qrCode", v); }
    };
};

} // namespace hv
