/*
 * Runs readTunnelStateFile on each kind of thing that can stand at a name and checks its three
 * outcomes: the text for a regular file or a link to one, absent when nothing is there, and an
 * errno-valued error otherwise.
 */
#include "common/TunnelStateFileRead.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using hv::readTunnelStateFile;
using hv::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// What is at the name decides between its text, "not there" and "could not read"; nothing at the
// name (a pipe nobody writes) holds the reader.
TEST(TunnelStateFileRead, TellsAbsentFromUnreadable) {
    TempDir dir;
    const fs::path file = dir.path / "hv0.dns";
    // Each case gives a path, how to set it up, and the expected text and error; no text with
    // error 0 means absent.
    const struct {
        const char* name;
        fs::path target;
        std::function<void()> arrange;
        std::optional<std::string> text;
        int error;
    } cases[] = {
        {"nothing", file, [] {}, std::nullopt, 0},
        {"no folder on its way", dir.path / "gone/hv0.dns", [] {}, std::nullopt, 0},
        {"a file", file, [&] { writeFile(file, "file\n"); }, "file\n", 0},
        {"an empty file", file, [&] { writeFile(file, ""); }, "", 0},
        {"a link to a file", file,
         [&] {
             // The text sits in the link's target, so the read has to follow the link to get it.
             writeFile(dir.path / "elsewhere", "nameserver 10.0.0.1\n");
             fs::create_symlink(dir.path / "elsewhere", file);
         },
         "nameserver 10.0.0.1\n", 0},
        {"a link to nothing", file, [&] { fs::create_symlink(dir.path / "nowhere", file); }, std::nullopt, 0},
        {"a folder", file, [&] { fs::create_directory(file); }, std::nullopt, EISDIR},
        {"a pipe", file, [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt, EINVAL},
        {"larger than any of ours", file,
         [&] { writeFile(file, std::string(hv::TunnelStateFileRead::kLimit + 1, 'x')); }, std::nullopt,
         EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiping and recreating the folder between cases keeps a link, pipe or folder from one
        // case from shaping the next.
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        c.arrange();
        const auto read = readTunnelStateFile(c.target);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.error.value(), c.error) << read.error.message();
        // absent() must hold exactly when there is neither text nor an error, as for a dangling
        // link, and not for a folder, which reports EISDIR.
        EXPECT_EQ(read.absent(), !c.text && c.error == 0);
    }
}

} // namespace
