#pragma once

#include "common/Clock.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <spdlog/sinks/base_sink.h>
#include <string>

namespace hv {

// File sink that starts a new file when the current one would pass maxBytes or is maxAge old, and
// keeps at most maxFiles files in its folder (the oldest go first). Files are named
// "<prefix> <yyyy-MM-dd--HH-mm-ss-SSS>.log" (UTC, from the clock), so age and order come from the
// name and tests drive them with a ManualClock. A missing folder is created, also when it disappears
// while the sink runs. Files are 0600 and the folders the sink makes 0700. At start the newest file of the
// folder is continued while it is within the limits. The formatter is spdlog's (set_formatter / set_pattern).
class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Options {
        std::filesystem::path folder;
        std::string filePrefix;
        std::uint64_t maxBytes = 1024 * 1024;
        std::chrono::seconds maxAge{86400};
        std::size_t maxFiles = 5;
        const Clock* clock = nullptr; // default: the system clock; must outlive the sink
    };

    explicit RollingFileSink(Options options);
    ~RollingFileSink() override;

    // The file being written, nothing before the first message or when the folder cannot be made.
    std::optional<std::filesystem::path> currentFile();
    // Opens (or continues) the file now instead of at the first message; gives its path.
    std::optional<std::filesystem::path> openNow();
    const Options& options() const { return options_; }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    bool ensureOpen(std::size_t incoming);
    bool openFile();
    void closeFile();
    void pruneOldFiles();
    std::optional<TimePoint> timeFromName(const std::string& fileName) const;

    Options options_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    TimePoint openedAt_{};
    std::uint64_t size_ = 0;
};

} // namespace hv
