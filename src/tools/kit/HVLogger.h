#pragma once

#include "common/BundleInfo.h"
#include "common/RollingFileSink.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <spdlog/formatter.h>

namespace hv {
namespace kit {

// The updater's second log file's line: "yyyy-MM-dd|HH:mm:ss:SSS" (local time), " [", the level
// tag, ":", the thread id, "]: ", the message. The app's CustomFormatter is another format.
class CustomFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<CustomFormatter>(); }
};

// Holder of HalvernUpdater's second log file (in its app-group container's Logs folder).
class HVLogger {
public:
    static HVLogger& sharedInstance();

    // The shared system-log sink (already there: added once), then a rolling file in
    // <logsDirectoryPath>/<appName> with CustomFormatter lines, 1 MiB / 86400 s / 7 files; then the
    // start banner and "log file at: \"...\"" at info level. Replaces an earlier file sink.
    void initialize(const BundleInfo& info = BundleInfo::main(), const Clock* clock = nullptr);

    std::shared_ptr<RollingFileSink> fileLogger() const;

    // <app-group container>/Logs when the program has an app-group id, else the Documents folder
    // (after an error line saying why).
    static std::filesystem::path logsDirectoryPath(const BundleInfo& info = BundleInfo::main());

private:
    mutable std::mutex mutex_;
    std::shared_ptr<RollingFileSink> fileLogger_;
};

} // namespace kit

// The tools' code calls it HVLogger; the app's HVLogger (foundation) is another class, and no file
// includes both headers.
using kit::HVLogger;

} // namespace hv
