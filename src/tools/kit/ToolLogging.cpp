/*
 * Sets up where the tools' log lines go. makeToolFileSink configures a rolling file in the
 * program's log folder with the default line pattern in UTC. installToolLogging adds the shared
 * system-log sink and then that file sink to the shared dispatcher. It returns the file sink so
 * the caller can keep a handle on it.
 */
#include "tools/kit/ToolLogging.h"

#include "common/HVAppIdentity.h"
#include "common/HVError.h"
#include "common/Log.h"
#include "common/Paths.h"

#include <spdlog/pattern_formatter.h>

namespace hv {

std::shared_ptr<RollingFileSink> makeToolFileSink(std::string_view program, const Clock* clock) {
    RollingFileSink::Options options;
    options.folder = Paths::logsDir(program);
    options.filePrefix = AppIdentity::bundleIdentifier();
    options.maxBytes = 1048576;
    options.maxAge = std::chrono::seconds(86400);
    options.maxFiles = kToolLogFiles;
    options.clock = clock;
    auto sink = std::make_shared<RollingFileSink>(std::move(options));
    // Timestamps use UTC rather than local time, so lines written under different time zones
    // compare directly.
    sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(kToolDefaultLinePattern, spdlog::pattern_time_type::utc));
    return sink;
}

std::shared_ptr<RollingFileSink> installToolLogging(std::string_view program) {
    auto& dispatcher = LogDispatcher::shared();
    dispatcher.addSink(sharedSystemLogSink());
    auto file = makeToolFileSink(program);
    dispatcher.addSink(file);
    return file;
}

} // namespace hv
