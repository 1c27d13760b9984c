#pragma once

#include "common/Clock.h"

#include <map>
#include <optional>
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

} // namespace hv
