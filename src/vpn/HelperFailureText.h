#pragma once

#include "common/HVError.h"

#include <optional>
#include <string>

namespace hv {

// What a user reads of a HalvernHelper run that did not do its task: which step Halvern could not
// take (from the run's task) and what to do next. A status number or a signal means nothing to a
// user; they stay in the logs, with the run's own description.

// "Halvern could not <step>: <why, and what to do next>". Nothing for an error that is not of a run
// that was busy, timed out, was stopped or failed (another user's tunnel and a helper this user
// cannot use have words of their own).
std::optional<std::string> helperFailureText(const HVError& error);

// Only the why and what to do next, for a text that names the step itself; an error that is not of
// such a run gives its own description.
std::string helperFailureReason(const HVError& error);

// For the "down" of a disconnect that left this user's tunnel up: says first that the VPN is still
// connected, then why.
std::string stillConnectedText(const std::optional<HVError>& error);

} // namespace hv
