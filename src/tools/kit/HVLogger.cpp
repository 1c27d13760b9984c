/*
 * Sets up the tool logger's output: a formatter that writes each spdlog message as one timestamped
 * line, and a rolling log file registered with the shared LogDispatcher. initialize adds the
 * system-log sink, builds the file sink from the bundle's names and paths, and swaps it into
 * fileLogger_ under mutex_. fileLogger reads the same member under that lock.
 */
#include "tools/kit/HVLogger.h"

#include "common/Log.h"
#include "common/Paths.h"
#include "common/TextDescription.h"
#include "common/TimeFormat.h"
#include "tools/kit/ToolLogging.h"
#include "tools/kit/ToolStrings.h"

#include <fmt/format.h>

namespace hv::kit {

void CustomFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    const CivilTime t = civilTime(msg.time, false);
    const auto tag = levelTag(msg.level);
    // Fields are zero-padded to fixed widths, so month 3 prints as "03" and millisecond 7 as
    // "007".
    fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02}|{:02}:{:02}:{:02}:{:03} [{}:{}]: ", t.year,
                   t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                   std::string_view(tag.data(), tag.size()), msg.thread_id);
    // The payload is a view that need not end in a null, so it is appended by its byte range.
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
}

HVLogger& HVLogger::sharedInstance() {
    static HVLogger instance;
    return instance;
}

std::filesystem::path HVLogger::logsDirectoryPath(const BundleInfo& info) {
    const auto groupId = appGroupId(info);
    if (!groupId) {
        logError("[FileManager] - Cannot obtain app group ID from bundle");
        return Paths::documentsDir();
    }
    return Paths::appGroupContainer(*groupId) / "Logs";
}

void HVLogger::initialize(const BundleInfo& info, const Clock* clock) {
    auto& dispatcher = LogDispatcher::shared();
    dispatcher.addSink(sharedSystemLogSink());

    RollingFileSink::Options options;
    options.folder = logsDirectoryPath(info) / appName(info);
    options.filePrefix = bundleIdentifier(info);
    // 1048576 bytes is 1 MiB, and 86400 seconds is one day.
    options.maxBytes = 1048576;
    options.maxAge = std::chrono::seconds(86400);
    options.maxFiles = kToolLogFiles;
    options.clock = clock;
    auto sink = std::make_shared<RollingFileSink>(std::move(options));
    sink->set_formatter(std::make_unique<CustomFormatter>());

    std::shared_ptr<RollingFileSink> previous;
    {
        std::lock_guard lock(mutex_);
        // Only the swap is locked, so fileLogger() returns either the old sink or the new one.
        previous = std::exchange(fileLogger_, sink);
    }
    // Without this removal, a second initialize would write every line to both files.
    if (previous)
        dispatcher.removeSink(previous);
    dispatcher.addSink(sink);

    // This runs after the new sink is added, so the banner goes into the new file.
    logInfo(environmentInfoWithoutUserDetails(info));
    std::optional<std::string> path;
    if (auto p = sink->openNow())
        path = p->string();
    logInfo("log file at: " + optionalDescription(path));
}

std::shared_ptr<RollingFileSink> HVLogger::fileLogger() const {
    // This lock pairs with the exchange in initialize.
    std::lock_guard lock(mutex_);
    return fileLogger_;
}

} // namespace hv::kit
