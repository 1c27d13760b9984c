#pragma once

#include "common/HVError.h"

#include <functional>
#include <optional>
#include <vector>

namespace hv {

// The completion of the VPN core's asynchronous operations: no list means success, a list holds the
// errors (plain texts are HVError::fromText, enumeration cases carry their domain and code).
using HVErrorsCompletion = std::function<void(const std::optional<std::vector<HVError>>& errors)>;

} // namespace hv
