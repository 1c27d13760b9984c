#pragma once

#include "common/Clock.h"

#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace hv {

// The text's JSON as a dictionary of texts. Nothing when it is not an object of texts; text that
// is not JSON at all also logs the parser's message at error level.
std::optional<std::map<std::string, std::string>> convertJSONToDictionary(std::string_view text);

// How long ago `date` was, in the largest calendar unit (local calendar) with a whole count above
// zero: "1 year", "3 months", "2 days", "1 hour", "5 minutes"; "a moment" when under a minute or in
// the future.
std::string timeAgoSinceDate(TimePoint date, TimePoint now);
std::string timeAgoSinceDate(TimePoint date, const Clock& clock = SystemClock::instance());

// Runs `block` only for the first call with `token` in this process (thread-safe; the block runs
// outside the lock). The second form's token is the call site: "<file>:<function>:<line>".
void runOnce(const std::string& token, const std::function<void()>& block);
void runOnce(const std::function<void()>& block,
             const std::source_location& where = std::source_location::current());

} // namespace hv
