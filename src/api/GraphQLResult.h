#pragma once
// An answer body as a GraphQL result: its "data" decoded against the operation's selection set and
// its "errors" list, each kept whole.

#include "api/ApiError.h"
#include "api/GraphQLDecoder.h"
#include "api/GraphQLSelection.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv {

struct GraphQLResult {
    std::optional<nlohmann::json> data;                // the result map; absent for null or no "data"
    std::optional<std::vector<nlohmann::json>> errors; // absent when the answer has no "errors"
};

// An answer body as read from its text, and how much of its "data" is decoded already.
struct GraphQLAnswer {
    nlohmann::json body;
    gql::ListObjects listObjects = gql::ListObjects::Undecoded;
};

// Reads an answer's text within the bounds of parseJson (nothing, and the reason in `error`, when it
// is not JSON within them). Each object of a list of objects that `selection` reaches is decoded as
// soon as it has been read, so a long list (the server catalogue) never exists in its raw form
// (unselected keys, `Json` values as objects) beside its records. When such an object fails its
// check, the text is read again undecoded: parseGraphQLResult then reports the failure it would
// have reported first.
std::optional<GraphQLAnswer> readGraphQLAnswer(std::string_view text, const gql::SelectionSet& selection,
                                               std::string* error = nullptr);

// Fails with InvalidResponse when the answer is not a GraphQL result (not an object, "data" not an
// object or null, "errors" not a list) and with Decoding when "data" does not match `selection`.
std::variant<GraphQLResult, ApiError> parseGraphQLResult(GraphQLAnswer answer,
                                                         const gql::SelectionSet& selection);
// The same for an answer parsed as a whole.
std::variant<GraphQLResult, ApiError> parseGraphQLResult(nlohmann::json body,
                                                         const gql::SelectionSet& selection);

} // namespace hv
