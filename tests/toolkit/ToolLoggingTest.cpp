#include "tools/kit/ToolLogging.h"

#include "TempDir.h"
#include "common/Log.h"
#include "tools/kit/HVLogger.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 2024-03-03 09:05:07.042 UTC
const hv::TimePoint kWhen = hv::TimePoint(std::chrono::milliseconds(1709456707042));

std::string formatWith(spdlog::formatter& f, spdlog::level::level_enum level, std::string_view text) {
    spdlog::details::log_msg msg(kWhen, spdlog::source_loc{"/src/x/HVFile.cpp", 62, "fn"}, "", level, text);
    msg.thread_id = 1234;
    spdlog::memory_buf_t out;
    f.format(msg, out);
    return std::string(out.data(), out.size());
}

std::string readAll(const fs::path& folder) {
    std::string all;
    for (auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path());
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

// Runs the test with TZ=UTC so local-time lines are predictable.
struct UtcZone {
    UtcZone() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

} // namespace

TEST(ToolLineFormats, UpdaterFileLineShowsDateTimeTagAndThread) {
    UtcZone utc;
    hv::kit::CustomFormatter f;
    struct Case {
        spdlog::level::level_enum level;
        const char* line;
    } cases[] = {
        {spdlog::level::err, "2024-03-03|09:05:07:042 [[ERROR]:1234]: text\n"},
        {spdlog::level::warn, "2024-03-03|09:05:07:042 [[WARN]:1234]: text\n"},
        {spdlog::level::info, "2024-03-03|09:05:07:042 [[INFO]:1234]: text\n"},
        {spdlog::level::debug, "2024-03-03|09:05:07:042 [[DEBUG]:1234]: text\n"},
        {spdlog::level::trace, "2024-03-03|09:05:07:042 [[VERBOSE]:1234]: text\n"},
        {hv::toSpdlogLevel(3), "2024-03-03|09:05:07:042 [:1234]: text\n"}, // no such level: empty tag
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatWith(f, c.level, "text"), c.line);
}

TEST(ToolLineFormats, DefaultLineIsUtcTimeTwoBlanksAndTheMessage) {
    TempDir dir;
    ::setenv("HOME", dir.path.c_str(), 1);
    ::setenv("TZ", "America/New_York", 1); // the default line ignores the local zone
    ::tzset();
    hv::ManualClock clock(kWhen);
    auto sink = hv::makeToolFileSink("HalvernHelper", &clock);
    for (auto level : {spdlog::level::err, spdlog::level::info, spdlog::level::trace, hv::toSpdlogLevel(3)}) {
        spdlog::details::log_msg msg(kWhen, spdlog::source_loc{"/a/B.cpp", 1, "f"}, "", level,
                                     "[SRV] Server starting");
        sink->log(msg);
    }
    const std::string line = "2024/03/03 09:05:07:042  [SRV] Server starting\n";
    EXPECT_EQ(readAll(dir.path / ".local" / "state" / "Halvern" / "logs" / "HalvernHelper"),
              line + line + line + line);
    EXPECT_EQ(sink->options().maxFiles, 7u);
    EXPECT_EQ(sink->options().maxBytes, 1048576u);
    EXPECT_EQ(sink->options().maxAge, std::chrono::seconds(86400));
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(WgLog, FaultIsAWarningInTheUpdaterFileAndPlainInTheDefaultFile) {
    UtcZone utc;
    TempDir dir;
    ::setenv("HOME", dir.path.c_str(), 1);
    hv::ManualClock clock(kWhen);
    auto& d = hv::LogDispatcher::shared();
    d.setClock(&clock);

    hv::wg_log(hv::OSLogType::info, "lost: before any sink");
    auto plain = hv::makeToolFileSink("HalvernUpdater", &clock);
    d.addSink(plain);
    hv::BundleInfo info{"HalvernUpdater", "org.halvern.HalvernUpdater", "2.3.0", "7", "production",
                        "group.test"};
    hv::HVLogger::sharedInstance().initialize(info, &clock);

    hv::wg_log(hv::OSLogType::fault, "Error invalid port");
    hv::wg_log(hv::OSLogType::default_, "chatty");
    hv::wg_log(hv::OSLogType::error, "[SRV] failed");
    d.flush();

    const fs::path updaterFolder =
        dir.path / ".local" / "state" / "Halvern" / "group.test" / "Logs" / "HalvernUpdater";
    const std::string custom = readAll(updaterFolder);
    const std::string def = readAll(dir.path / ".local" / "state" / "Halvern" / "logs" / "HalvernUpdater");
    const std::string tid = std::to_string(::gettid());
    EXPECT_NE(custom.find("2024-03-03|09:05:07:042 [[WARN]:"), std::string::npos) << custom;
    EXPECT_NE(custom.find("]: Error invalid port\n"), std::string::npos);
    EXPECT_NE(custom.find("[[VERBOSE]:"), std::string::npos);
    EXPECT_NE(custom.find("[[ERROR]:" + tid + "]: [SRV] failed\n"), std::string::npos);
    EXPECT_NE(def.find("2024/03/03 09:05:07:042  Error invalid port\n"), std::string::npos) << def;
    EXPECT_EQ(def.find("lost:"), std::string::npos);
    // The banner and the file line reach every sink.
    EXPECT_NE(def.find("----- HalvernUpdater Started -----"), std::string::npos);
    EXPECT_NE(custom.find("log file at: \"" + updaterFolder.string() + "/org.halvern.HalvernUpdater "),
              std::string::npos)
        << custom;

    d.removeAllSinks();
    d.setClock(nullptr);
}

TEST(WgLog, ErrorIsWrittenBeforeTheCallReturnsAndAfterEarlierMessages) {
    TempDir dir;
    auto sink = std::make_shared<hv::RollingFileSink>(hv::RollingFileSink::Options{dir.path, "t"});
    sink->set_pattern("%v");
    auto& d = hv::LogDispatcher::shared();
    d.addSink(sink);
    for (int i = 0; i < 200; ++i)
        hv::wg_log(hv::OSLogType::debug, "d" + std::to_string(i));
    hv::wg_log(hv::OSLogType::error, "E");
    // No flush: the error call itself guarantees both.
    const std::string text = readAll(dir.path);
    EXPECT_TRUE(text.ends_with("d199\nE\n")) << text.substr(text.size() > 40 ? text.size() - 40 : 0);
    d.removeAllSinks();
}
