#include "api/GraphQLResult.h"

namespace hv {

std::variant<GraphQLResult, ApiError> parseGraphQLResult(nlohmann::json body,
                                                         const gql::SelectionSet& selection) {
    if (!body.is_object())
        return ApiError::invalidResponse("The answer is not a GraphQL result");
    GraphQLResult result;
    auto errors = body.find("errors");
    if (errors != body.end() && !errors->is_null()) {
        if (!errors->is_array())
            return ApiError::invalidResponse("The answer's \"errors\" is not a list");
        result.errors = std::vector<nlohmann::json>(std::make_move_iterator(errors->begin()),
                                                    std::make_move_iterator(errors->end()));
    }
    auto data = body.find("data");
    if (data != body.end() && !data->is_null()) {
        if (!data->is_object())
            return ApiError::invalidResponse("The answer's \"data\" is not an object");
        if (auto failure = gql::decodeInPlace(selection, *data))
            return ApiError::decoding(std::move(*failure));
        result.data = std::move(*data);
    }
    return result;
}

} // namespace hv
