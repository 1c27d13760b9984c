/*
 * Tests for RollingFileSink, each run against a fresh temporary home folder and a ManualClock, so
 * that file ages and rolls depend only on the advances each test makes. Fixture::sink builds a
 * sink over that folder and clock, and each call stands for a new run of the program.
 * Fixture::write stamps a message with the manual time and logs it. Fixture::files lists what is
 * on disk, so the tests can check how many files a roll, cap or earlier run left and what each
 * holds.
 */
#include "common/RollingFileSink.h"

#include "TempDir.h"
#include "TestFiles.h"
#include "common/Clock.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using hv::testing::modeOf;
using hv::testing::readFile;

namespace {

struct Fixture {
    TempDir dir;
    hv::ManualClock clock;
    // Several levels deep, so the permissions test can check each folder the sink had to create.
    fs::path folder = dir.path / ".local" / "state" / "Halvern" / "logs" / "Halvern";

    // The defaults give 1024 bytes and 3 files with a one-day age limit. The sink keeps a pointer
    // to this fixture's clock, so advancing f.clock is what ages its files.
    std::shared_ptr<hv::RollingFileSink> sink(std::uint64_t maxBytes = 1024, std::size_t maxFiles = 3) {
        auto s = std::make_shared<hv::RollingFileSink>(
            hv::RollingFileSink::Options{folder, "org.halvern.Halvern", maxBytes, 86400s, maxFiles, &clock});
        // Only the message text is written, followed by the newline, so sizes are exact: 49
        // characters make a 50-byte line.
        s->set_pattern("%v");
        return s;
    }
    void write(hv::RollingFileSink& s, std::string_view text) {
        // The message carries the manual clock's time, not the real one.
        spdlog::details::log_msg msg(clock.now(), spdlog::source_loc{}, "", spdlog::level::info, text);
        s.log(msg);
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(folder))
            out.push_back(e.path());
        // Sorted by name; the assertions take the first entry as the earliest file.
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST(RollingFileSink, RollsBeforeAFileWouldPassItsSizeLimit) {
    Fixture f;
    auto s = f.sink(100);
    const std::string line(49, 'x'); // 50 bytes with the newline
    f.write(*s, line);
    f.write(*s, line); // exactly 100: still fits
    f.clock.advance(1ms);
    f.write(*s, line);
    auto files = f.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(fs::file_size(files[0]), 100u);
    EXPECT_EQ(readFile(files[1]), line + "\n");
    EXPECT_EQ(s->currentFile(), files[1]);
}

TEST(RollingFileSink, RollsWhenTheFileIsADayOld) {
    Fixture f;
    auto s = f.sink();
    f.write(*s, "first");
    f.clock.advance(86399s);
    f.write(*s, "same day of the file");
    EXPECT_EQ(f.files().size(), 1u);
    f.clock.advance(1s);
    f.write(*s, "next file");
    auto files = f.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(readFile(files[0]), "first\nsame day of the file\n");
    EXPECT_EQ(readFile(files[1]), "next file\n");
}

TEST(RollingFileSink, KeepsTheFileCapDroppingTheOldestFirst) {
    Fixture f;
    // With a 1-byte limit every message gets its own file, and the cap of 3 means only the last
    // three survive.
    auto s = f.sink(1, 3); // every message gets its own file
    for (int i = 0; i < 6; ++i) {
        f.write(*s, "m" + std::to_string(i));
        f.clock.advance(1s);
    }
    auto files = f.files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(readFile(files[0]), "m3\n");
    EXPECT_EQ(readFile(files[2]), "m5\n");
}

TEST(RollingFileSink, CreatesAMissingFolderAndRecreatesItWhenItDisappears) {
    Fixture f;
    auto s = f.sink();
    EXPECT_EQ(s->currentFile(), std::nullopt);
    f.write(*s, "one");
    ASSERT_TRUE(fs::exists(f.folder));
    // This removes the whole tree above the logs folder, so the next write must rebuild every
    // level, and the file holding "one" is gone with it.
    fs::remove_all(f.dir.path / ".local");
    f.clock.advance(1s);
    f.write(*s, "two");
    auto files = f.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFile(files[0]), "two\n");
}

TEST(RollingFileSink, ContinuesTheNewestFileOfAnEarlierRunWhileWithinLimits) {
    Fixture f;
    // Each f.sink() call makes a new sink, as a new run would. An hour later and 18 bytes in, the
    // earlier file is within both limits, so it is continued.
    f.write(*f.sink(), "earlier run");
    f.clock.advance(1h);
    f.write(*f.sink(), "this run");
    ASSERT_EQ(f.files().size(), 1u);
    EXPECT_EQ(readFile(f.files()[0]), "earlier run\nthis run\n");

    // The file now dates from 1 h + 86400 s ago, past the one-day limit, so the new run starts a
    // second file.
    f.clock.advance(86400s); // too old to continue
    f.write(*f.sink(), "a day later");
    EXPECT_EQ(f.files().size(), 2u);
}

TEST(RollingFileSink, LeavesForeignFilesInTheFolderAlone) {
    Fixture f;
    fs::create_directories(f.folder);
    std::ofstream(f.folder / "notes.txt") << "mine";
    // The cap of 1 counts only the sink's own files; the two entries expected below are the newest
    // log and notes.txt.
    auto s = f.sink(1, 1);
    f.write(*s, "a");
    f.clock.advance(1s);
    f.write(*s, "b");
    EXPECT_TRUE(fs::exists(f.folder / "notes.txt"));
    EXPECT_EQ(f.files().size(), 2u);
}

// Logs used to be 0644 in 0755 folders, readable by every user of the machine.
TEST(RollingFileSink, FilesAndTheFoldersItMakesAreTheUsersOnly) {
    // A 022 umask would give 0644 files and 0755 folders, so the 0600 and 0700 checks show the
    // sink sets the modes itself.
    const mode_t previous = ::umask(022);
    {
        Fixture f;
        f.write(*f.sink(), "fresh");
        ASSERT_EQ(f.files().size(), 1u);
        EXPECT_EQ(modeOf(f.files()[0]), 0600u);
        for (const fs::path& folder : {f.dir.path / ".local", f.dir.path / ".local/state",
                                       f.dir.path / ".local/state/Halvern", f.folder.parent_path(), f.folder})
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
    {
        // What an earlier version left: an open folder and file, continued by this run.
        Fixture f;
        f.write(*f.sink(), "earlier run");
        // Loosened after the first run, so the second sink, which continues this file, must
        // tighten both the folder and the file.
        fs::permissions(f.folder, fs::perms(0755), fs::perm_options::replace);
        fs::permissions(f.files()[0], fs::perms(0644), fs::perm_options::replace);
        f.write(*f.sink(), "this run");
        ASSERT_EQ(f.files().size(), 1u);
        EXPECT_EQ(modeOf(f.files()[0]), 0600u);
        EXPECT_EQ(modeOf(f.folder), 0700u);
    }
    ::umask(previous);
}
