#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hv {

// A text as a quoted literal: "..." with backslash, quote and control characters escaped (\n, \t,
// \r, \0, others as \u{1B}).
std::string quotedLiteral(std::string_view text);
// An optional text as log lines show it: "..." (as quotedLiteral) or nil.
std::string optionalDescription(const std::optional<std::string>& text);

} // namespace hv
