#pragma once
// A GraphQL operation of this client: its document (sent byte for byte), its name, its kind and its
// variables; its answer is the nested `Data` record.
//
// Adding an operation is local to two files, `api/<Name>Query.h/.cpp` (or `<Name>Mutation`):
//  1. Derive from GraphQLOperation; give kind(), document() (a raw string literal, exactly the bytes
//     the service expects, no line feed after the last brace), operationName() and variables()
//     (a JSON object; input records go in as their jsonValue(), GraphQLNullable fields left out when
//     not given). Keep the variables as settable members.
//  2. Nest `class Data : public GraphQLRecord` and one nested record per object field that selects
//     fields of its own, named after the field with a capital initial and one final "s" dropped
//     (`servers` -> `Server`). Each record has:
//       - `static constexpr std::string_view kPossibleType`;
//       - `static const gql::SelectionSet& selections()` listing `gql::typenameField()` where the
//         document selects __typename, then each field in document order with its type
//         (`gql::nonNull(...)` for "!", `gql::object(&Nested::selections)`, `gql::list(...)`);
//       - `Record(gql::FromResultMap, nlohmann::json)`, a memberwise constructor (one argument per
//         field but __typename, optional fields as std::optional), and one reader and one setter per
//         field built on GraphQLRecord's helpers (text/optionalText, number, integer, boolean,
//         jsonScalar, object/optionalObject, list/optionalList, optionalScalarList, enumeration).
//         Inside a record, write `nlohmann::json` in full: the helpers' names shadow short aliases.
//  3. Add the method to HVDatalayer in its own request file, sending it through
//     HVApiController::query/mutate with its retry count and cache policy.
// The decoder checks every answer against Data::selections() before a record is built, so the
// readers never see a missing or mistyped required field in an answer. A list too long to hold as a
// document first (the server catalogue) has plain records and names its own `AnswerReader` instead
// (see ServersAnswerReader).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace hv {

enum class GraphQLOperationKind { Query, Mutation };

class GraphQLOperation {
public:
    virtual ~GraphQLOperation() = default;
    virtual GraphQLOperationKind kind() const = 0;
    virtual std::string_view document() const = 0;
    virtual std::string_view operationName() const = 0;
    virtual nlohmann::json variables() const { return nlohmann::json::object(); }
    // The largest answer body taken for it; a larger one is refused as a transport failure.
    virtual std::int64_t maxAnswerBytes() const { return kMaxAnswerBytes; }

    static constexpr std::int64_t kMaxAnswerBytes = 16 * 1024 * 1024;
};

} // namespace hv
