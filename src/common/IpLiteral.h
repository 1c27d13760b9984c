#pragma once

#include <string_view>

namespace hv {

// Whether the whole text is one IP address literal as inet_pton reads it: dotted-quad IPv4, or IPv6
// without brackets, zone or prefix. A text holding a NUL is never one.
bool isIPv4Literal(std::string_view text);
bool isIPv6Literal(std::string_view text);
bool isIPAddressLiteral(std::string_view text);

} // namespace hv
