#pragma once

#include "api/GraphQLDecoder.h"
#include "api/GraphQLRecord.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace hv {

// An operation's Data record from a "data" object as the decoder checks it; nothing on a decoding
// failure, which goes to `error` when given.
template <typename Data>
std::optional<Data> decode(nlohmann::json data, std::optional<gql::DecodingError>* error = nullptr) {
    auto failure = gql::decodeInPlace(Data::selections(), data);
    if (error)
        *error = failure;
    if (failure)
        return std::nullopt;
    return Data(gql::fromResultMap, std::move(data));
}

} // namespace hv
