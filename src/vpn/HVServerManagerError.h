#pragma once

#include "api/ApiError.h"
#include "common/HVError.h"

#include <string_view>

namespace hv {

// Errors of the server catalogue, in this order (the code is the position).
enum class HVServerManagerError : int {
    missingServers = 0, // no server, no server of the asked country, or not the asked server
    serverNotFound = 1, // reserved
    configNotFound = 2, // a tunnel-details answer without a usable DNS map
};

inline constexpr const char* serverManagerErrorDomain = "HVServerManagerError";

constexpr std::string_view toString(HVServerManagerError error) {
    switch (error) {
    case HVServerManagerError::missingServers:
        return "missingServers";
    case HVServerManagerError::serverNotFound:
        return "serverNotFound";
    case HVServerManagerError::configNotFound:
        return "configNotFound";
    }
    return "unknown";
}

// As an error value: domain "HVServerManagerError", the case's code, its name as description.
inline HVError toError(HVServerManagerError error) {
    HVError value;
    value.domain = serverManagerErrorDomain;
    value.code = static_cast<int>(error);
    value.description = std::string(toString(error));
    return value;
}

inline ApiError toApiError(HVServerManagerError error) {
    return ApiError::object(toError(error));
}

// Whether an error list entry is this case.
inline bool isError(const ApiError& entry, HVServerManagerError error) {
    const HVError* object = entry.errorObject();
    return object && object->domain == serverManagerErrorDomain && object->code == static_cast<int>(error);
}

} // namespace hv
