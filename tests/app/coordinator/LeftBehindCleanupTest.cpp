// The start-up and end clean-up around HalvernDNSHelper, with a small script standing in for it.
#include "app/LeftBehindCleanup.h"

#include "QtTestSupport.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <QTimer>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace hv;
using namespace std::chrono_literals;

namespace {

class LeftBehindCleanupTest : public ::testing::Test {
protected:
    void SetUp() override { hv::testing::testApplication(); }

    // A stand-in for HalvernDNSHelper running `body`.
    fs::path program(const std::string& body) {
        const fs::path path = dir.path / "HalvernDNSHelper";
        hv::testing::writeScript(path, body);
        return path;
    }
    // Waits, in the script, for `name` to appear (at most a minute).
    std::string waitFor(const std::string& name) const {
        return "i=0; while [ ! -e '" + (dir.path / name).string() +
               "' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done";
    }
    TunnelTraces::Places places() const {
        TunnelTraces::Places places;
        places.runFile = dir.path / "hv0.name";
        places.interfacePresent = [] { return false; };
        return places;
    }

    TempDir dir;
};

// A clean-up that outlives its bound is left to finish, and is still reaped when it does.
TEST_F(LeftBehindCleanupTest, AProgramThatOutlivesTheBoundIsReapedWhenItEnds) {
    const auto path = program("echo $$ > '" + (dir.path / "pid").string() + "'\n" + waitFor("release"));
    EXPECT_FALSE(LeftBehindCleanup(path, places()).run(200ms));
    ASSERT_TRUE(hv::testing::spinUntil(
        [&] { return fs::exists(dir.path / "pid") && fs::file_size(dir.path / "pid") > 0; }));
    std::string pid;
    std::ifstream(dir.path / "pid") >> pid;
    std::ofstream(dir.path / "release");
    // A child nobody waits for stays a zombie, /proc/<pid> with it.
    EXPECT_TRUE(hv::testing::spinUntil([&] { return !fs::exists("/proc/" + pid); }, 60s)) << "not reaped";
}

// A wait that fails (here: children reaped by the kernel) is no success.
TEST_F(LeftBehindCleanupTest, AFailedWaitIsAFailure) {
    const auto path = program("exit 0");
    EXPECT_TRUE(LeftBehindCleanup(path, places()).run(20s));
    const auto previous = std::signal(SIGCHLD, SIG_IGN);
    EXPECT_FALSE(LeftBehindCleanup(path, places()).run(20s));
    std::signal(SIGCHLD, previous);
    EXPECT_FALSE(LeftBehindCleanup(program("exit 3"), places()).run(20s));
}

// The start-up wait keeps the event loop going: a timer that fires meanwhile is what lets the
// clean-up finish here.
TEST_F(LeftBehindCleanupTest, TheStartUpWaitRunsTheEventLoop) {
    std::ofstream(dir.path / "hv0.name") << "hv0\n";
    const auto path = program(waitFor("go") + "\nrm -f '" + (dir.path / "hv0.name").string() + "'");
    const LeftBehindCleanup cleanup(path, places());
    ASSERT_TRUE(cleanup.needed());
    QTimer::singleShot(50ms, [&] { std::ofstream(dir.path / "go"); });
    EXPECT_TRUE(cleanup.runIfNeeded(60s));
    EXPECT_FALSE(fs::exists(dir.path / "hv0.name"));
}

} // namespace
