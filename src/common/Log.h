#pragma once

#include "common/Clock.h"

#include <memory>
#include <source_location>
#include <spdlog/sinks/sink.h>
#include <string_view>

namespace hv {

// Log levels as flags; sinks show them as "[ERROR]", "[WARN]", "[INFO]", "[DEBUG]", "[VERBOSE]".
// A flag outside these five is carried as spdlog level "off" and shows an empty tag.
enum class LogLevel : int { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

spdlog::level::level_enum toSpdlogLevel(int flag);
// "[ERROR]" ... "[VERBOSE]", or "" for any other level.
std::string_view levelTag(spdlog::level::level_enum level);

// The process-wide log front end every program writes through. It has no sinks until the program
// installs them (messages logged before that are dropped). Errors are handed to the sinks before
// log() returns, after everything queued before them; other levels are queued and written by one
// background thread, in order.
class LogDispatcher {
public:
    static LogDispatcher& shared();

    LogDispatcher();
    ~LogDispatcher();
    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

    // Adding a sink that is already installed does nothing.
    void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
    void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
    void removeAllSinks();
    bool hasSinks() const;

    // Time stamps come from this clock (default: the system clock). Tests pass a ManualClock, which
    // must outlive its use here.
    void setClock(const Clock* clock);

    void log(int levelFlag, std::string_view message,
             const std::source_location& where = std::source_location::current());
    void log(LogLevel level, std::string_view message,
             const std::source_location& where = std::source_location::current()) {
        log(static_cast<int>(level), message, where);
    }

    // Waits until every queued message has been written, then flushes the sinks.
    void flush();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The process's one system-log sink (syslog, identified by the program's bundle name), bare message
// text. Shared so that installing it twice adds it once.
std::shared_ptr<spdlog::sinks::sink> sharedSystemLogSink();

inline void logError(std::string_view m, const std::source_location& w = std::source_location::current()) {
    LogDispatcher::shared().log(LogLevel::Error, m, w);
}
inline void logWarning(std::string_view m, const std::source_location& w = std::source_location::current()) {
    LogDispatcher::shared().log(LogLevel::Warning, m, w);
}
inline void logInfo(std::string_view m, const std::source_location& w = std::source_location::current()) {
    LogDispatcher::shared().log(LogLevel::Info, m, w);
}
inline void logDebug(std::string_view m, const std::source_location& w = std::source_location::current()) {
    LogDispatcher::shared().log(LogLevel::Debug, m, w);
}
inline void logVerbose(std::string_view m, const std::source_location& w = std::source_location::current()) {
    LogDispatcher::shared().log(LogLevel::Verbose, m, w);
}

} // namespace hv
