#pragma once

#include "common/BundleInfo.h"

#include <string>
#include <string_view>

namespace hv {

// A dotted-quad IPv4 address, each part 0-255 without leading zeros, nothing else (no blanks).
bool isValidIPAddress(std::string_view text);

namespace kit {

// The tools' start banner, from the program's identity (common/HVAppIdentity.h): eleven lines
// joined by line feeds, no line feed at the end.
std::string environmentInfoWithoutUserDetails(const BundleInfo& info = BundleInfo::main());

} // namespace kit
} // namespace hv
