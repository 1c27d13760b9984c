/*
 * Checks the log sinks of the command-line tools. A file sink from makeToolFileSink writes each
 * message as its clock's UTC time, two blanks and the text, into a folder named for the tool under
 * HOME's .local/state, and reports its rotation limits. Through the shared LogDispatcher, a
 * message logged before any sink is added is dropped, and an error is in the file before its call
 * returns, after every earlier message. The tests change HOME and TZ for the whole process and
 * take the sinks and clock off the dispatcher when done, since it is shared by every test.
 */
#include "tools/kit/ToolLogging.h"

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
using hv::testing::readFolder;

namespace {

// 2024-03-03 09:05:07.042 UTC
const hv::TimePoint kWhen = hv::TimePoint(std::chrono::milliseconds(1709456707042));

// Runs the test with TZ=UTC so local-time lines are predictable.
struct UtcZone {
    UtcZone() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

} // namespace

TEST(ToolLineFormats, DefaultLineIsUtcTimeTwoBlanksAndTheMessage) {
    TempDir dir;
    ::setenv("HOME", dir.path.c_str(), 1);
    ::setenv("TZ", "America/New_York", 1); // the default line ignores the local zone
    ::tzset();
    hv::ManualClock clock(kWhen);
    auto sink = hv::makeToolFileSink("HalvernHelper", &clock);
    // Each level, the converted level 3 among them, gives the same line: neither the level nor the
    // source location appears in it, so four writes give four identical lines.
    for (auto level : {spdlog::level::err, spdlog::level::info, spdlog::level::trace, hv::toSpdlogLevel(3)}) {
        spdlog::details::log_msg msg(kWhen, spdlog::source_loc{"/a/B.cpp", 1, "f"}, "", level,
                                     "[SRV] Server starting");
        sink->log(msg);
    }
    const std::string line = "2024/03/03 09:05:07:042  [SRV] Server starting\n";
    // The folder follows from the HOME set above, so the sink writes inside the temporary
    // directory.
    EXPECT_EQ(readFolder(dir.path / ".local" / "state" / "Halvern" / "logs" / "HalvernHelper"),
              line + line + line + line);
    EXPECT_EQ(sink->options().maxFiles, 7u);
    EXPECT_EQ(sink->options().maxBytes, 1048576u);
    EXPECT_EQ(sink->options().maxAge, std::chrono::seconds(86400));
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(ToolLog, AWarningIsAPlainLineAndWhatCameBeforeTheSinksIsLost) {
    UtcZone utc;
    TempDir dir;
    ::setenv("HOME", dir.path.c_str(), 1);
    hv::ManualClock clock(kWhen);
    auto& d = hv::LogDispatcher::shared();
    d.setClock(&clock);

    // No sink exists yet, so this message goes nowhere; the find below checks that it never shows
    // up later.
    hv::logInfo("lost: before any sink");
    d.addSink(hv::makeToolFileSink("HalvernUpdater", &clock));
    hv::logWarning("Error invalid port");
    hv::logError("[SRV] failed");
    // Without a flush a warning may not be in the file yet when it is read.
    d.flush();

    const std::string def = readFolder(dir.path / ".local" / "state" / "Halvern" / "logs" / "HalvernUpdater");
    EXPECT_NE(def.find("2024/03/03 09:05:07:042  Error invalid port\n"), std::string::npos) << def;
    EXPECT_NE(def.find("2024/03/03 09:05:07:042  [SRV] failed\n"), std::string::npos) << def;
    EXPECT_EQ(def.find("lost:"), std::string::npos);

    // The dispatcher outlives this test: its sink and clock are removed so later tests neither
    // write here nor read a frozen time.
    d.removeAllSinks();
    d.setClock(nullptr);
}

TEST(ToolLog, ErrorIsWrittenBeforeTheCallReturnsAndAfterEarlierMessages) {
    TempDir dir;
    // The pattern "%v" keeps only the message text, so the file holds exactly "d0" to "d199" and
    // then "E", one per line.
    auto sink = std::make_shared<hv::RollingFileSink>(hv::RollingFileSink::Options{dir.path, "t"});
    sink->set_pattern("%v");
    auto& d = hv::LogDispatcher::shared();
    d.addSink(sink);
    for (int i = 0; i < 200; ++i)
        hv::logDebug("d" + std::to_string(i));
    hv::logError("E");
    // No flush: the error call itself guarantees both.
    const std::string text = readFolder(dir.path);
    // Only the last 40 characters are printed on failure, enough to show the order at the end.
    EXPECT_TRUE(text.ends_with("d199\nE\n")) << text.substr(text.size() > 40 ? text.size() - 40 : 0);
    d.removeAllSinks();
}
