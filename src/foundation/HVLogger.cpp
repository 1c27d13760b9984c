/*
 * Sets up the app's logging on the shared LogDispatcher: a system-log sink when asked, then a
 * rolling file sink using CustomFormatter. It opens the file at once and reports its path on
 * standard output and in the log. The destructor removes the file sink again, so an instance made
 * with explicit options leaves no sink behind. CustomFormatter builds each file line from the
 * message's time, level, thread and source location.
 */
#include "foundation/HVLogger.h"

#include "common/HVAppIdentity.h"
#include "common/HVError.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TextDescription.h"
#include "common/TimeFormat.h"

#include <fmt/format.h>
#include <iostream>
#include <string_view>

namespace hv {

namespace {
// "/src/foundation/HVInitializeManager.cpp" -> "HVInitializeManager"
std::string_view sourceFileName(const char* path) {
    // A message without a source file gives an empty name instead of reading through a null
    // pointer.
    if (!path)
        return {};
    std::string_view p(path);
    if (auto slash = p.rfind('/'); slash != std::string_view::npos)
        p.remove_prefix(slash + 1);
    // Only the last dot is cut: "a.b.cpp" gives "a.b", and a name without a dot stays whole.
    if (auto dot = p.rfind('.'); dot != std::string_view::npos)
        p = p.substr(0, dot);
    return p;
}

std::string programName() {
    std::string name = Paths::executablePath().filename().string();
    // An empty executable name falls back to "Halvern", so the logs folder still has a name.
    return name.empty() ? std::string("Halvern") : name;
}
} // namespace

void CustomFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    const CivilTime t = civilTime(msg.time, false);
    const auto tag = levelTag(msg.level);
    // The zero-padded widths turn year 5, month 3, day 7 into "0005-03-07".
    fmt::format_to(std::back_inserter(dest), "{:04}-{:02}-{:02} [{}:{}]: [{}:{}]: ", t.year, t.month, t.day,
                   std::string_view(tag.data(), tag.size()), msg.thread_id,
                   sourceFileName(msg.source.filename), msg.source.line);
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
}

HVLogger& HVLogger::shared() {
    static HVLogger instance{Options{}};
    return instance;
}

HVLogger::HVLogger(Options options) {
    setupLogger(std::move(options));
}

HVLogger::~HVLogger() {
    if (fileLogger_)
        LogDispatcher::shared().removeSink(fileLogger_);
}

void HVLogger::setupLogger(Options options) {
    auto& dispatcher = LogDispatcher::shared();
    if (options.systemLog)
        dispatcher.addSink(sharedSystemLogSink());

    RollingFileSink::Options file;
    // An empty folder option means the default folder; any given folder is used as it is.
    file.folder = options.folder.empty() ? Paths::logsDir(programName()) : options.folder;
    file.filePrefix = AppIdentity::bundleIdentifier();
    file.maxBytes = 1048576;
    file.maxAge = std::chrono::seconds(86400);
    file.maxFiles = kMaxFiles;
    file.clock = options.clock;
    auto sink = std::make_shared<RollingFileSink>(std::move(file));
    sink->set_formatter(std::make_unique<CustomFormatter>());
    dispatcher.addSink(sink);

    std::optional<std::string> path;
    // The file is opened now so its path can be reported. When openNow gives none,
    // optionalDescription writes the absent value instead.
    if (auto p = sink->openNow())
        path = p->string();
    const std::string line = "log file at: " + optionalDescription(path);
    // Printing to standard output as well as logging shows the path even when the file sink has no
    // file.
    std::cout << line << std::endl;
    logInfo(line);
    // Stored last, so the destructor removes exactly the sink added here.
    fileLogger_ = std::move(sink);
}

} // namespace hv
