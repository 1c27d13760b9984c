#pragma once

#include <QtGlobal>
#include <optional>
#include <string_view>

namespace hv {

// A port on the command line: decimal digits, optionally after one "+", 1-65535. Port 0 is refused
// here because nothing can listen on or connect to it.
std::optional<quint16> parseUpdaterPort(std::string_view text);

} // namespace hv
