#include "common/AtomicFile.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using hv::AtomicFile;
using hv::Durability;
using hv::writeFileAtomically;
namespace fs = std::filesystem;
using hv::testing::folderEntries;
using hv::testing::modeOf;
using hv::testing::readFile;
using hv::testing::writeFile;

namespace {

// Sets the umask for one test and puts the old one back.
struct Umask {
    mode_t previous;
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
};
} // namespace

// The disk filling up halfway through the new contents (a file size limit stands in for it, which
// holds for root too): the write is reported failed, the old file is untouched and nothing else is
// left in the folder.
TEST(AtomicFile, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    writeFile(file, "old");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto failure = writeFileAtomically(file, std::string(4096, 'x'), 0600, Durability::Durable);
        ::_exit(failure && failure->code.value() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported as such";
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"settings.json"});
}

TEST(AtomicFile, AFileThatCannotTakeItsPlaceOrIsDroppedLeavesNoTemporaryFile) {
    TempDir dir;
    // Something in the way that rename cannot replace: a folder with something in it.
    const fs::path blocked = dir.path / "blocked";
    fs::create_directories(blocked / "inside");
    const auto failure = writeFileAtomically(blocked, "new", 0600, Durability::Durable);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->what, "cannot replace " + blocked.string());
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));

    // Written but never committed: the caller changed its mind (a download that failed its check).
    const fs::path file = dir.path / "package.deb";
    writeFile(file, "old");
    {
        AtomicFile next(file, 0644, Durability::Volatile);
        ASSERT_TRUE(next.write("new contents"));
        EXPECT_EQ(readFile(next.temporaryPath()), "new contents");
    }
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"blocked", "package.deb"}));
}

TEST(AtomicFile, TheModeIsTheOneAskedForWhateverTheUmask) {
    struct Case {
        mode_t umask;
        mode_t mode;
        bool existing; // an older file of another mode is replaced
    };
    const Case cases[] = {
        {0077, 0644, false}, // a downloaded package others may read
        {0022, 0700, true},  // a script
        {0000, 0600, true},  // a secret, replacing a file everyone could read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << ", mode " << c.mode);
        TempDir dir;
        const fs::path file = dir.path / "file";
        if (c.existing) {
            writeFile(file, "old");
            fs::permissions(file, fs::perms(0666));
        }
        Umask mask(c.umask);
        AtomicFile next(file, c.mode, Durability::Durable);
        ASSERT_TRUE(next.write("new"));
        // Private until it is in place: a package is not readable before its checksum is.
        EXPECT_EQ(modeOf(next.temporaryPath()), 0600u);
        ASSERT_TRUE(next.commit());
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(readFile(file), "new");
    }
}

TEST(AtomicFile, ASymbolicLinkAtThePathIsReplacedNotFollowed) {
    TempDir dir;
    const fs::path elsewhere = dir.path / "someone-elses";
    writeFile(elsewhere, "theirs");
    const fs::path file = dir.path / "hv0.conf";
    fs::create_symlink(elsewhere, file);

    ASSERT_FALSE(writeFileAtomically(file, "ours", 0600, Durability::Volatile));

    EXPECT_EQ(readFile(elsewhere), "theirs");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readFile(file), "ours");
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"hv0.conf", "someone-elses"}));
}

// The temporary name adds to the file's: a name that fits a folder entry must still be writable.
TEST(AtomicFile, ANameNearTheLengthLimitIsWritten) {
    TempDir dir;
    const fs::path file = dir.path / ("x-" + std::string(250, 'a'));
    ASSERT_FALSE(writeFileAtomically(file, "secret", 0600, Durability::Durable));
    EXPECT_EQ(readFile(file), "secret");
}
