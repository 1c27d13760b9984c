// Whether a user has a process left, read from a /proc of the test's own making: any of a process's
// ids makes it the user's, a process that ended while the folder was read is none, and anything
// that cannot be read (an entry, a view hiding process 1) is unknown, never "none". Then the
// machine's own /proc, where this test's process is.
#include "common/UserProcesses.h"

#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using hv::UserProcesses;
using Presence = UserProcesses::Presence;

namespace {

constexpr uid_t kOwner = 64125;

void process(const fs::path& proc, const std::string& pid, const std::string& uids) {
    fs::create_directories(proc / pid);
    std::ofstream(proc / pid / "status")
        << "Name:\tsh\nPid:\t" << pid << "\nUid:\t" << uids << "\nGid:\t0\t0\t0\t0\n";
}

TEST(UserProcesses, OnlyAWholeViewWithoutAnyOfTheUsersProcessesSaysNone) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> add;
        Presence expected;
    } cases[] = {
        {"only other users' processes", [](const fs::path&) {}, Presence::none},
        {"the owner's own", [](const fs::path& p) { process(p, "4242", "64125\t64125\t64125\t64125"); },
         Presence::some},
        // A setuid program the owner started, or a daemon acting for them.
        {"the owner's real uid only", [](const fs::path& p) { process(p, "4242", "64125\t0\t0\t0"); },
         Presence::some},
        {"the owner's effective uid only", [](const fs::path& p) { process(p, "4242", "0\t64125\t0\t0"); },
         Presence::some},
        {"an entry that ended while listed", [](const fs::path& p) { fs::create_directories(p / "4242"); },
         Presence::none},
        {"an entry that cannot be read",
         [](const fs::path& p) { fs::create_directories(p / "4242" / "status"); }, Presence::unknown},
        {"an entry without its ids",
         [](const fs::path& p) {
             fs::create_directories(p / "4242");
             std::ofstream(p / "4242" / "status") << "Name:\tsh\n";
         },
         Presence::unknown},
        // The owner's process is found however unreadable another entry is.
        {"the owner's beside one that cannot be read",
         [](const fs::path& p) {
             fs::create_directories(p / "4241" / "status");
             process(p, "4242", "64125\t64125\t64125\t64125");
         },
         Presence::some},
        // Mounted with hidepid, other users' processes (process 1 among them) are not listed.
        {"a view without process 1", [](const fs::path& p) { fs::remove_all(p / "1"); }, Presence::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        process(dir.path, "1", "0\t0\t0\t0");
        process(dir.path, "300", "1000\t1000\t1000\t1000");
        fs::create_directories(dir.path / "sys");
        std::ofstream(dir.path / "uptime") << "1.0 1.0\n";
        c.add(dir.path);
        EXPECT_EQ(UserProcesses::listedIn(dir.path, kOwner), c.expected);
    }
    EXPECT_EQ(UserProcesses::listedIn("/nonexistent-proc", kOwner), Presence::unknown);
}

TEST(UserProcesses, TheMachinesViewFindsThisProcess) {
    const Presence mine = UserProcesses::of(::geteuid());
    // In a pid namespace of its own (a container), the machine's processes cannot all be seen.
    if (mine == Presence::unknown) {
        GTEST_SKIP() << "this process does not see every process of the machine";
    }
    EXPECT_EQ(mine, Presence::some);
}

} // namespace
