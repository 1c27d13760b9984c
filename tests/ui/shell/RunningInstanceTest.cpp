// One instance per user: a later launch hands over to the running one, also past a socket left by an
// instance that crashed.
#include "ui/shell/RunningInstance.h"

#include "QtTestSupport.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv::ui {
namespace {

using hv::testing::spinUntil;

TEST(RunningInstance, ALaterLaunchAsksTheRunningOneForItsWindow) {
    TempDir dir;
    const QString path = QString::fromStdString((dir.path / "run" / "instance").string());
    RunningInstance first(path);
    ASSERT_TRUE(first.claim());
    int reopened = 0;
    QObject::connect(&first, &RunningInstance::reopenRequested, [&] { ++reopened; });

    RunningInstance second(path);
    EXPECT_FALSE(second.claim());
    ASSERT_TRUE(spinUntil([&] { return reopened == 1; }));
    RunningInstance third(path);
    EXPECT_FALSE(third.claim());
    ASSERT_TRUE(spinUntil([&] { return reopened == 2; }));
}

TEST(RunningInstance, TheLockGoesWithTheInstanceAndAlwaysCounts) {
    TempDir dir;
    const QString path = QString::fromStdString((dir.path / "instance").string());
    {
        RunningInstance first(path);
        ASSERT_TRUE(first.claim());
        EXPECT_TRUE(first.isSole());
    }
    RunningInstance next(path);
    EXPECT_TRUE(next.claim()) << "the ended instance's lock stayed";

    // An instance that holds the lock but could not listen (its socket's file taken away) is still
    // running: a later launch does not start a second coordinator beside it.
    ASSERT_TRUE(QFile::remove(path));
    RunningInstance later(path);
    EXPECT_FALSE(later.claim());
}

TEST(RunningInstance, ASocketLeftByACrashDoesNotStopTheNextLaunch) {
    TempDir dir;
    const std::string file = (dir.path / "instance").string();
    // A socket file nobody listens on, as a killed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    file.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    RunningInstance next(QString::fromStdString(file));
    EXPECT_TRUE(next.claim());
    RunningInstance later(QString::fromStdString(file));
    EXPECT_FALSE(later.claim()) << "the new instance listens in its place";
}

} // namespace
} // namespace hv::ui
