#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// Standard alphabet with padding, no line breaks.
std::string base64Encode(std::string_view bytes);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Strict: nothing for any character outside the alphabet, wrong padding or a length not a multiple
// of four.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace hv
