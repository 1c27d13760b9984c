#pragma once

#include "api/GraphQLDecoder.h"
#include "api/GraphQLRecord.h"
#include "api/GraphQLResult.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace hv {

// An operation's Data record from a "data" object as the API client checks it (by the record's own
// reader where it has one); nothing on a decoding failure, which goes to `error` when given.
template <typename Data>
std::optional<Data> decode(nlohmann::json data, std::optional<gql::DecodingError>* error = nullptr) {
    if constexpr (requires { typename Data::AnswerReader; }) {
        typename Data::AnswerReader reader;
        auto answer = reader.read(nlohmann::json{{"data", std::move(data)}}.dump(), nullptr);
        auto parsed = reader.parse(std::move(*answer));
        const auto* failure = std::get_if<ApiError>(&parsed);
        if (error)
            *error =
                failure && failure->decodingError() ? std::optional(*failure->decodingError()) : std::nullopt;
        if (failure)
            return std::nullopt;
        return reader.take();
    } else {
        auto failure = gql::decodeInPlace(Data::selections(), data);
        if (error)
            *error = failure;
        if (failure)
            return std::nullopt;
        return Data(gql::fromResultMap, std::move(data));
    }
}

} // namespace hv
