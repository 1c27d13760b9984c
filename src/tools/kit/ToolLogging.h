#pragma once

#include "common/RollingFileSink.h"

#include <memory>
#include <string>
#include <string_view>

namespace hv {

// The tools log as every program does, through common/Log.h (logError, logWarning, ...); this sets up
// where their lines go.

// How many files each tool keeps in its log folders.
inline constexpr std::size_t kToolLogFiles = 7;

// The tools' default line: "yyyy/MM/dd HH:mm:ss:SSS" in UTC, two blanks, the message.
inline constexpr const char* kToolDefaultLinePattern = "%Y/%m/%d %H:%M:%S:%e  %v";

// The rolling file of a tool in Paths::logsDir(program): 1 MiB, a new file every 86400 s, 7 files,
// the default line. Not yet installed anywhere (HalvernHelper wraps it before installing it).
std::shared_ptr<RollingFileSink> makeToolFileSink(std::string_view program, const Clock* clock = nullptr);

// A tool's start-up logging: the shared system-log sink, then makeToolFileSink(program). Returns the
// file sink. Whatever was logged before this reached no sink.
std::shared_ptr<RollingFileSink> installToolLogging(std::string_view program);

} // namespace hv
