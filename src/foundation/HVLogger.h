#pragma once

#include "common/Clock.h"
#include "common/RollingFileSink.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <spdlog/formatter.h>

namespace hv {

// The app's file line: the date ("yyyy-MM-dd", local time, no time of day), " [", the level tag,
// ":", the thread id, "]: [", the source file name without folder and extension, ":", the line,
// "]: " and the message.
class CustomFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<CustomFormatter>(); }
};

// The app's logging set-up. HVLogger::shared() installs it on first use (thread-safe, once): the
// system log, and a rolling file in Paths::logsDir(<program>) (1 MiB, a new file every 86400 s,
// 5 files) with CustomFormatter lines. Log statements go through common/Log.h (logInfo, logError,
// ...); errors are written before the call returns, the rest asynchronously. Call
// LogDispatcher::shared().flush() before exit.
//
// Plain C++: needs no QApplication.
class HVLogger {
public:
    struct Options {
        std::filesystem::path folder; // default: Paths::logsDir(<program name>)
        const Clock* clock = nullptr; // default: the system clock
        bool systemLog = true;        // tests turn the system log off
    };

    static HVLogger& shared();
    // Sets up with explicit options (tests); the shared instance uses the defaults.
    explicit HVLogger(Options options);
    ~HVLogger();
    HVLogger(const HVLogger&) = delete;
    HVLogger& operator=(const HVLogger&) = delete;

    std::shared_ptr<RollingFileSink> fileLogger() const { return fileLogger_; }

    static constexpr std::size_t kMaxFiles = 5;

private:
    void setupLogger(Options options);
    std::shared_ptr<RollingFileSink> fileLogger_;
};

} // namespace hv
