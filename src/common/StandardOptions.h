#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace hv {

// The two options every program of the package answers, as a Linux user expects of any command:
// `--help` (or `-h`) prints what the program is for and how it is called, `--version` prints its name
// and version. Either is answered on standard output before the program does anything else (no log,
// no display, no privilege used), and then the program ends with status 0.
namespace StandardOptions {

// `usage`: the program's call forms, one per line, after its name (e.g. "up <config>\ndown"; an
// empty line is the call without arguments);
// `about`: one or two sentences of what it does. Only the first argument is read: a later one is data
// of the program's own (an address, a file).
// Answers and gives the exit status when the first argument asks; nothing otherwise.
std::optional<int> answer(int argc, const char* const* argv, std::string_view usage, std::string_view about,
                          std::ostream& out);
std::optional<int> answer(int argc, const char* const* argv, std::string_view usage, std::string_view about);

} // namespace StandardOptions
} // namespace hv
