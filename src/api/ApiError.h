#pragma once
// One entry of the error list an API call fails with: a transport failure, a bad answer, one GraphQL
// error of the answer (kept whole), a decoding failure, an error object, or an HVApiError.

#include "api/GraphQLDecoder.h"
#include "api/HVApiError.h"
#include "common/HVError.h"

#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace hv {

class ApiError {
public:
    enum class Kind {
        Api,             // HVApiError (unauthorized field, missing data)
        Transport,       // no answer: connection, TLS, time-out, answer too large, no endpoint
        HttpStatus,      // an answer outside 200..299
        InvalidJson,     // the body is not JSON (the JSON reader's error)
        InvalidResponse, // JSON, but not a GraphQL result
        Decoding,        // "data" does not match the selection set
        GraphQL,         // one entry of the answer's "errors"
        Object,          // an error object (the mapped "error_type" failure)
    };

    static ApiError api(HVApiError e) { return ApiError(Kind::Api, std::move(e)); }
    // `code` is the network error (QNetworkReply::NetworkError); the user's words follow from it
    // unless `plain` gives them.
    static ApiError transport(int code, std::string detail, std::string plain = {});
    static ApiError httpStatus(int status);
    static ApiError invalidJson(std::string readerMessage) {
        return ApiError(Kind::InvalidJson, Detail{0, std::move(readerMessage), kUnreadableAnswer});
    }
    static ApiError invalidResponse(std::string text) {
        return ApiError(Kind::InvalidResponse, Detail{0, std::move(text), kUnreadableAnswer});
    }
    static ApiError decoding(gql::DecodingError e) { return ApiError(Kind::Decoding, std::move(e)); }
    static ApiError graphQL(nlohmann::json errorObject) {
        return ApiError(Kind::GraphQL, std::move(errorObject));
    }
    // `serviceMessage`: for the mapped "error_type" failure, the message the service gave with its
    // code (empty when none).
    static ApiError object(HVError e, std::string serviceMessage = {}) {
        ApiError error(Kind::Object, std::move(e));
        error.serviceMessage_ = std::move(serviceMessage);
        return error;
    }

    Kind kind() const { return kind_; }
    // For Transport: the network error code; for HttpStatus: the status.
    int code() const;

    const HVApiError* apiError() const { return std::get_if<HVApiError>(&value_); }
    const HVError* errorObject() const { return std::get_if<HVError>(&value_); }
    const gql::DecodingError* decodingError() const { return std::get_if<gql::DecodingError>(&value_); }
    // The whole GraphQL error ("message", "locations", "path", "extensions").
    const nlohmann::json* graphQLError() const { return std::get_if<nlohmann::json>(&value_); }

    // The service's own words next to its "error_type" code; empty for every other error.
    const std::string& serviceMessage() const { return serviceMessage_; }
    // A failure the service answered with an "error_type" code (the code is the description).
    bool isServiceCode() const;

    bool isUnauthorizedFieldError() const {
        auto a = apiError();
        return a && a->kind() == HVApiError::Case::unauthorizedFieldError;
    }

    // What the user sees, in plain words: a library's own text (a JSON reader's message, a network
    // error's name) never reaches it. "GraphQL Error" for a GraphQL error without a message.
    std::string description() const;
    // What the log sees: the description, or for a transport, status or reading failure the details
    // behind it.
    std::string detail() const;

    static constexpr const char* kUnreadableAnswer = "The service sent an answer the app could not read";
    static constexpr const char* kNoAnswerInTime = "The service did not answer in time";
    // Domain of the error object a service's "error_type" code becomes.
    static constexpr const char* kServiceCodeDomain = "hv-datalayer";

private:
    struct Detail {
        int code = 0;
        std::string text;  // for the log
        std::string plain; // for the user
    };
    using Value = std::variant<HVApiError, Detail, gql::DecodingError, nlohmann::json, HVError>;
    ApiError(Kind k, Value v) : kind_(k), value_(std::move(v)) {}

    Kind kind_;
    Value value_;
    std::string serviceMessage_;
};

using ApiErrors = std::vector<ApiError>;

// "[first detail, second detail]": how an error list is written to the log.
std::string describe(const ApiErrors& errors);

} // namespace hv
