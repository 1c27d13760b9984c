#include "foundation/HVLogger.h"

#include "TempDir.h"
#include "TestFiles.h"
#include "common/Log.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
struct UtcZone {
    UtcZone() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

std::string line(hv::TimePoint when, spdlog::level::level_enum level, const char* file, int lineNo,
                 std::string_view text) {
    hv::CustomFormatter f;
    spdlog::details::log_msg msg(when, spdlog::source_loc{file, lineNo, "initialize()"}, "", level, text);
    msg.thread_id = 1234;
    spdlog::memory_buf_t out;
    f.format(msg, out);
    return std::string(out.data(), out.size());
}

const hv::TimePoint kMorning = hv::TimePoint(std::chrono::milliseconds(1709456707042)); // 2024-03-03 09:05:07
} // namespace

TEST(AppLineFormat, DateLevelThreadFileAndLine) {
    UtcZone utc;
    const char* file = "/work/src/foundation/HVInitializeManager.cpp";
    struct Case {
        spdlog::level::level_enum level;
        const char* expected;
    } cases[] = {
        {spdlog::level::err, "2024-03-03 [[ERROR]:1234]: [HVInitializeManager:62]: m\n"},
        {spdlog::level::warn, "2024-03-03 [[WARN]:1234]: [HVInitializeManager:62]: m\n"},
        {spdlog::level::info, "2024-03-03 [[INFO]:1234]: [HVInitializeManager:62]: m\n"},
        {spdlog::level::debug, "2024-03-03 [[DEBUG]:1234]: [HVInitializeManager:62]: m\n"},
        {spdlog::level::trace, "2024-03-03 [[VERBOSE]:1234]: [HVInitializeManager:62]: m\n"},
        {hv::toSpdlogLevel(32), "2024-03-03 [:1234]: [HVInitializeManager:62]: m\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(kMorning, c.level, file, 62, "m"), c.expected);

    // The time of day is never part of the line; the file name loses only its last extension.
    EXPECT_EQ(line(kMorning + std::chrono::hours(14), spdlog::level::info, "a.b/Name.v2.cpp", 1, "x"),
              "2024-03-03 [[INFO]:1234]: [Name.v2:1]: x\n");
}

TEST(AppLineFormat, DateIsTheLocalOne) {
    ::setenv("TZ", "Europe/Berlin", 1); // 23:05 UTC is already the next day there
    ::tzset();
    EXPECT_TRUE(line(kMorning + std::chrono::hours(14), spdlog::level::info, "F.swift", 1, "x")
                    .starts_with("2024-03-04 "));
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(HVLogger, SetUpWritesItsLogFileLineAndRealStatementsWithTheirCallSite) {
    UtcZone utc;
    TempDir dir;
    hv::ManualClock clock(kMorning);
    hv::LogDispatcher::shared().setClock(&clock);
    const fs::path folder = dir.path / "Logs" / "Halvern";
    {
        hv::HVLogger logger({folder, &clock, false});
        EXPECT_EQ(logger.fileLogger()->options().maxFiles, 5u);
        EXPECT_EQ(logger.fileLogger()->options().maxBytes, 1048576u);
        EXPECT_EQ(logger.fileLogger()->options().maxAge, std::chrono::seconds(86400));
        hv::logError("[HVKeyManager] -> Public key is invalid"); // synchronous: in the file now
        const int errorLine = __LINE__ - 1;
        const fs::path file = *logger.fileLogger()->currentFile();
        std::istringstream s(hv::testing::readFile(file));
        const std::string tid = std::to_string(::gettid());
        std::string first, second;
        std::getline(s, first);
        std::getline(s, second);
        EXPECT_TRUE(first.starts_with("2024-03-03 [[INFO]:" + tid + "]: [HVLogger:")) << first;
        EXPECT_TRUE(first.ends_with("]: log file at: \"" + file.string() + "\"")) << first;
        EXPECT_EQ(second, "2024-03-03 [[ERROR]:" + tid + "]: [HVLoggerTest:" + std::to_string(errorLine) +
                              "]: [HVKeyManager] -> Public key is invalid");
        EXPECT_EQ(file.parent_path(), folder);
        EXPECT_TRUE(file.filename().string().starts_with("org.halvern.tests.hv_foundation_identity_tests "));
    }
    hv::LogDispatcher::shared().setClock(nullptr);
}
