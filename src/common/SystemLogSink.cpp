#include "common/BundleInfo.h"
#include "common/Log.h"

#include <spdlog/sinks/syslog_sink.h>
#include <syslog.h>

namespace hv {

// Apart from Log.cpp: only programs that use it need a generated BundleInfo.
std::shared_ptr<spdlog::sinks::sink> sharedSystemLogSink() {
    static const std::shared_ptr<spdlog::sinks::sink> sink = [] {
        const std::string& name = BundleInfo::main().name;
        auto s = std::make_shared<spdlog::sinks::syslog_sink_mt>(name.empty() ? "Halvern" : name, LOG_PID,
                                                                 LOG_USER, false);
        s->set_pattern("%v");
        return s;
    }();
    return sink;
}

} // namespace hv
