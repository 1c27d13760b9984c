#pragma once

#include <string>
#include <string_view>

namespace hv {

// Lower-case hex, two digits per byte.
std::string hexEncode(std::string_view bytes);

} // namespace hv
