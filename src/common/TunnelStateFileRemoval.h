#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace hv {

// Receives a root step's words ("rm -f /etc/halvern/hv0.conf") before the step runs, so that a log
// shows what was being done when something hung or failed.
using StepTracer = std::function<void(const std::string& step)>;

// Removes one of a tunnel's files (its key, owner record, run file, resolver state): a symbolic link
// planted at the name goes itself, never what it leads to. A file that is not there is fine and is
// not traced; one that is there is traced as "rm -f <file>" before it goes. Nothing, or why it stayed.
std::error_code removeTunnelStateFile(const std::filesystem::path& file, const StepTracer& trace);

} // namespace hv
