#pragma once

#include "api/ApiError.h"
#include "common/HVError.h"

#include <functional>
#include <optional>

namespace hv {

// The completion of the VPN core's asynchronous operations: no list means success. The list is the
// API's error list, so the service's errors pass through unchanged; errors of the VPN core itself
// (plain texts, enumeration cases) travel as ApiError::object(HVError).
using HVErrorsCompletion = std::function<void(const std::optional<ApiErrors>& errors)>;

// Calls a completion that may be empty.
inline void complete(const HVErrorsCompletion& completion, const std::optional<ApiErrors>& errors) {
    if (completion) {
        completion(errors);
    }
}

// A one-entry list holding a plain text error.
inline ApiErrors textErrors(std::string text) {
    return {ApiError::object(HVError::fromText(std::move(text)))};
}

} // namespace hv
