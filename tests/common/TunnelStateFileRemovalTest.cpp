#include "common/TunnelStateFileRemoval.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using hv::removeTunnelStateFile;
using hv::testing::readFile;
using hv::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// What is at the name decides whether anything is traced and whether it goes; the trace comes while
// the file is still there, and a planted link goes without what it leads to.
TEST(TunnelStateFileRemoval, TracesWhatItRemovesBeforeItGoes) {
    TempDir dir;
    const fs::path file = dir.path / "hv0.owner";
    const fs::path elsewhere = dir.path / "elsewhere";
    const struct {
        const char* name;
        fs::path target;
        std::function<void()> arrange;
        bool traced;
    } cases[] = {
        {"a file", file, [&] { writeFile(file, "1000\n"); }, true},
        {"a link", file, [&] { fs::create_symlink(elsewhere, file); }, true},
        {"a dangling link", file, [&] { fs::create_symlink(dir.path / "gone", file); }, true},
        {"nothing", file, [] {}, false},
        {"no folder on its way", dir.path / "run/hv0.owner", [] {}, false},
        {"a file on its way", elsewhere / "hv0.owner", [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(elsewhere, "kept\n");
        c.arrange();
        std::vector<std::string> traced;
        const std::error_code failure = removeTunnelStateFile(c.target, [&](const std::string& step) {
            traced.push_back(step);
            EXPECT_TRUE(fs::exists(fs::symlink_status(c.target))) << "traced after it went";
        });
        EXPECT_FALSE(failure) << failure.message();
        EXPECT_EQ(traced, c.traced ? std::vector<std::string>{"rm -f " + c.target.string()}
                                   : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.target)));
        EXPECT_EQ(readFile(elsewhere), "kept\n");
    }
}

// A name that cannot be unlinked (a folder stands there) is the caller's to hear of, after its trace.
TEST(TunnelStateFileRemoval, AFileThatStaysIsAnError) {
    TempDir dir;
    const fs::path file = dir.path / "hv0.conf";
    fs::create_directories(file / "inside");
    std::vector<std::string> traced;
    const std::error_code failure =
        removeTunnelStateFile(file, [&](const std::string& step) { traced.push_back(step); });
    EXPECT_TRUE(failure);
    EXPECT_EQ(traced, std::vector<std::string>{"rm -f " + file.string()});
    EXPECT_TRUE(fs::is_directory(file / "inside"));
}

} // namespace
