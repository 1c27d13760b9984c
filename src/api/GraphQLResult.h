#pragma once
// An answer body as a GraphQL result: its "data" decoded against the operation's selection set and
// its "errors" list, each kept whole.

#include "api/ApiError.h"
#include "api/GraphQLSelection.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

namespace hv {

struct GraphQLResult {
    std::optional<nlohmann::json> data;                // the result map; absent for null or no "data"
    std::optional<std::vector<nlohmann::json>> errors; // absent when the answer has no "errors"
};

// `body` is the parsed answer. Fails with InvalidResponse when it is not a GraphQL result (not an
// object, "data" not an object or null, "errors" not a list) and with Decoding when "data" does not
// match `selection`.
std::variant<GraphQLResult, ApiError> parseGraphQLResult(nlohmann::json body,
                                                         const gql::SelectionSet& selection);

} // namespace hv
