/*
 * Exercises HVShellExecuter, which runs an argument vector without a shell and returns the child's
 * stdout and stderr joined in one text, with its exit status or signal and flags for a timeout or
 * a truncated output. Each test builds options through with(), which applies a lambda to default
 * HVShellOptions. The tests cover how words, the environment and PATH reach the child, the errno
 * carried by a start failure, feeding and draining large streams, reaping and descriptor hygiene,
 * detached daemons, timeouts, per-line callbacks and the UTF-8 checks.
 */
#include "tools/kit/HVShellExecuter.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using hv::HVShellExecuter;
using hv::HVShellOptions;

namespace {

// Returns the options by value, so each call gives an independent copy with only the lambda's
// fields changed.
template <typename Set> HVShellOptions with(Set set) {
    HVShellOptions options;
    set(options);
    return options;
}

class ShellExecuterTest : public ::testing::Test {
protected:
    // Scripts go into subfolders of the test's temporary directory so that two programs of the
    // same name can sit in separate PATH entries.
    fs::path writeScript(const std::string& folder, const std::string& name, const std::string& body) {
        const fs::path file = dir_.path / folder / name;
        hv::testing::writeScript(file, body);
        return file;
    }

    TempDir dir_;
};

TEST_F(ShellExecuterTest, JoinsBothStreamsInOrderAndKeepsTheExitStatus) {
    // The expected text keeps the write order across stdout and stderr, which holds only if both
    // streams reach one captured output.
    auto result = HVShellExecuter::run({"/bin/sh", "-c", "echo out; echo err >&2; echo again; exit 3"});
    EXPECT_EQ(result.output, "out\nerr\nagain\n");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 3);

    // The classic form treats a failing command as a run whose messages are the output.
    EXPECT_EQ(HVShellExecuter::safeShell({"/bin/sh", "-c", "echo nope >&2; exit 1"}), "nope\n");
}

TEST_F(ShellExecuterTest, WordsAreNeverInterpretedByAShell) {
    fs::path canary = dir_.path / "canary";
    // Each word would create the canary, or for "*" expand to file names, if a shell read it;
    // printf repeats "[%s]" for every argument, so the output brackets each word byte for byte.
    std::vector<std::string> hostile = {"a;touch " + canary.string(), "$(touch " + canary.string() + ")",
                                        "`touch " + canary.string() + "`", "x\ntouch " + canary.string(),
                                        "*"};
    std::vector<std::string> argv = {"printf", "[%s]"};
    argv.insert(argv.end(), hostile.begin(), hostile.end());
    auto result = HVShellExecuter::run(argv, with([](auto& o) { o.path = "/usr/bin:/bin"; }));
    std::string expected;
    for (const auto& word : hostile) {
        expected += "[" + word + "]";
    }
    EXPECT_EQ(result.output, expected);
    // The canary's absence shows no substitution ran.
    EXPECT_FALSE(fs::exists(canary));
}

TEST_F(ShellExecuterTest, CleanEnvironmentAndFixedPathDecideWhatRuns) {
    // Two programs named tool: the one in the options' first folder prints its environment, the
    // other only prints "evil".
    writeScript("trusted", "tool", "echo trusted; env");
    fs::path evil = writeScript("evil", "tool", "echo evil");
    ::setenv("HV_LEAK_TEST", "secret", 1);
    // getenv can return null, so an unset PATH is saved as empty.
    std::string savedPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (dir_.path / "evil").c_str(), 1);

    HVShellOptions options;
    options.cleanEnvironment = true;
    options.path = (dir_.path / "trusted").string() + ":/usr/bin:/bin";
    options.environment = {{"LANG", "C"}};
    // The caller's PATH now leads to the evil tool, so this run finds the right one only by
    // searching options.path.
    auto result = HVShellExecuter::run({"tool"}, options);
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("HV_LEAK_TEST");

    // rfind at position 0 checks that the output starts with "trusted\n".
    EXPECT_EQ(result.output.rfind("trusted\n", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find("HV_LEAK_TEST"), std::string::npos);
    EXPECT_NE(result.output.find("PATH=" + *options.path + "\n"), std::string::npos);
    EXPECT_NE(result.output.find("LANG=C\n"), std::string::npos);
    // The evil folder must appear nowhere, the child's PATH included.
    EXPECT_EQ(result.output.find(evil.parent_path().string()), std::string::npos);

    // Relative and empty PATH entries are never searched.
    EXPECT_EQ(HVShellExecuter::resolveProgram("tool", "evil::."), "");
}

TEST_F(ShellExecuterTest, ProgramsThatCannotStartThrow) {
    fs::path notExecutable = dir_.path / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\necho hi\n";
    // An unknown name, a file without execute permission, a directory, an empty program name and
    // an empty argument vector must each throw rather than return a result.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"no-such-program-hv"}, {notExecutable.string()}, {dir_.path.string()}, {""}, {}}) {
        EXPECT_THROW(HVShellExecuter::run(argv, with([](auto& o) { o.path = "/usr/bin:/bin"; })),
                     hv::HVShellExecuteError)
            << HVShellExecuter::describe(argv);
    }
}

// A helper installed for a group the user is not in exists: the error must say it may not be run,
// not send the user looking for a missing install.
TEST_F(ShellExecuterTest, TheErrorNamesWhyAProgramCannotStart) {
    fs::path notExecutable = dir_.path / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\necho hi\n";
    const struct {
        std::string program;
        int code;
        const char* text;
    } cases[] = {
        {notExecutable.string(), EACCES, "permission denied"},
        {(dir_.path / "missing").string(), ENOENT, "program not found"},
        {"no-such-program-hv", ENOENT, "program not found"},
    };
    // The error's code keeps the errno: EACCES for a file that exists but may not run, ENOENT both
    // for a missing absolute path and for a bare name no PATH entry resolves.
    for (const auto& c : cases) {
        try {
            HVShellExecuter::run({c.program}, with([](auto& o) { o.path = "/usr/bin:/bin"; }));
            ADD_FAILURE() << c.program << " ran";
        } catch (const hv::HVShellExecuteError& e) {
            EXPECT_EQ(e.code().value(), c.code) << c.program;
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

TEST_F(ShellExecuterTest, StandardInputAndLargeOutputDoNotDeadlock) {
    // 4 MiB is well beyond a pipe's buffer, so writing all input before reading any output would
    // leave both sides blocked; a line feed every 97 bytes gives the data lines.
    std::string input(4 * 1024 * 1024, 'k');
    for (std::size_t i = 0; i < input.size(); i += 97) {
        input[i] = '\n';
    }
    auto echoed = HVShellExecuter::run({"/bin/cat"}, with([&](auto& o) { o.standardInput = input; }));
    EXPECT_EQ(echoed.output, input);
    EXPECT_EQ(echoed.exitStatus, 0);

    // A child that never reads its input must not take the caller down with SIGPIPE.
    auto ignored =
        HVShellExecuter::run({"/bin/sh", "-c", "echo done"}, with([&](auto& o) { o.standardInput = input; }));
    // The shell exits without reading, so writes into the closed pipe must be absorbed instead of
    // ending the test process.
    EXPECT_EQ(ignored.output, "done\n");

    // Output past the cap is drained and dropped, so the child still finishes.
    auto capped = HVShellExecuter::run({"/usr/bin/head", "-c", "50000000", "/dev/zero"},
                                       with([](auto& o) { o.maxOutputBytes = 1024 * 1024; }));
    EXPECT_TRUE(capped.truncated);
    EXPECT_EQ(capped.output.size(), 1024u * 1024u);
    EXPECT_EQ(capped.exitStatus, 0);

    // Without input, the child reads end of file at once.
    EXPECT_EQ(HVShellExecuter::run({"/bin/cat"}).output, "");
}

TEST_F(ShellExecuterTest, LeavesNoDescriptorsAndNoZombies) {
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(leaked, 0);
    // The child shell looks for the descriptor's number in its own /proc fd folder and prints
    // "leaked" only if it was inherited.
    auto result = HVShellExecuter::run(
        {"/bin/sh", "-c", "test -e /proc/$$/fd/" + std::to_string(leaked) + " && echo leaked; exit 0"});
    ::close(leaked);
    EXPECT_EQ(result.output, "");

    int status = 0;
    // -1 with ECHILD means this process has no child left, so every run reaped its own.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A daemon is left running: no descriptor of ours may stay open in it (a pipe would keep our own
// caller waiting for the daemon's end), and a kill of our process group must not reach it.
TEST_F(ShellExecuterTest, ADetachedProgramHoldsNothingOfOursAndLeadsItsOwnSession) {
    int ours[2];
    ASSERT_EQ(::pipe(ours), 0); // deliberately without close-on-exec
    const pid_t pid = HVShellExecuter::startDetached({"sleep", "30"}, with([](auto& o) {
                                                         o.cleanEnvironment = true;
                                                         o.path = "/usr/bin:/bin";
                                                         o.environment = {{"DAEMON_MODE", "1"}};
                                                     }));
    ::close(ours[0]);
    ::close(ours[1]);
    ASSERT_GT(pid, 0);
    // Just after the start the program's loader may still hold the library it maps; one of ours
    // would stay.
    const std::vector<std::string> standardOnly = {"0 /dev/null", "1 /dev/null", "2 /dev/null"};
    std::vector<std::string> descriptors;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         descriptors != standardOnly && std::chrono::steady_clock::now() < deadline;) {
        descriptors.clear();
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            std::error_code gone; // the loader's own may close meanwhile
            // read_symlink with an error_code gives an empty path for an entry that vanished
            // instead of throwing.
            descriptors.push_back(entry.path().filename().string() + " " +
                                  fs::read_symlink(entry.path(), gone).string());
        }
        std::sort(descriptors.begin(), descriptors.end());
    }
    EXPECT_EQ(descriptors, standardOnly);
    // A process whose session ID equals its PID leads its own session, outside this process group.
    EXPECT_EQ(::getsid(pid), pid);
    // The kernel fills the environment in just after the new program replaced the old one, which is
    // when the start returns.
    std::string environment;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         environment.empty() && std::chrono::steady_clock::now() < deadline;) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
        environment.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The explicit length 33 is needed because the literal holds NULs: "DAEMON_MODE=1" is 13 bytes
    // plus a NUL, "PATH=/usr/bin:/bin" 18 plus a NUL, so 14 + 19 = 33; the clean environment holds
    // only the given variable and the PATH.
    EXPECT_EQ(environment, std::string("DAEMON_MODE=1\0PATH=/usr/bin:/bin\0", 33));
    ::kill(pid, SIGKILL);
    // Kill and reap the daemon so it does not linger as a child of the test process.
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);

    EXPECT_THROW(
        HVShellExecuter::startDetached({"no-such-daemon"}, with([](auto& o) { o.path = "/usr/bin"; })),
        hv::HVShellExecuteError);
}

TEST_F(ShellExecuterTest, NonUtf8OutputGivesTheSuccessText) {
    // printf turns the octal escapes into bytes 0xFF 0xFE, which are not UTF-8, so safeShell
    // returns a success text naming the command instead of the bytes.
    EXPECT_EQ(HVShellExecuter::safeShell({"/usr/bin/printf", "\\377\\376"}),
              "[HVShellExecuter] -> Successfully ran /usr/bin/printf \\377\\376");
    // A well-formed two-byte sequence comes back unchanged.
    EXPECT_EQ(HVShellExecuter::safeShell({"/usr/bin/printf", "gr\\303\\274n"}), "gr\xc3\xbcn");
}

TEST_F(ShellExecuterTest, TimeoutKillsTheWholeGroup) {
    // The backgrounded sleep holds the output pipe too; the result can end within the timeout only
    // if every process of the group is killed, and echo never runs, so the output stays empty.
    auto result = HVShellExecuter::run({"/bin/sh", "-c", "sleep 30 & sleep 30; echo never"},
                                       with([](auto& o) { o.timeout = std::chrono::milliseconds(200); }));
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.termSignal, SIGKILL);
    EXPECT_EQ(result.output, "");
}

// Each line reaches the caller as it is written, while the child still runs: the child below goes on
// only once the caller has seen its first line, and gives up after ten seconds when it never does.
TEST_F(ShellExecuterTest, EachOutputLineReachesTheCallerWhileTheChildRuns) {
    const fs::path seen = dir_.path / "seen";
    // The script prints "first", then polls for the seen file up to 1000 times at 10 ms, so
    // "second" appears only if the callback ran while the child was still alive.
    const std::string script = "echo first; i=0; while [ ! -e '" + seen.string() +
                               "' ]; do i=$((i+1)); [ $i -gt 1000 ] && { echo gave up; exit 1; }; "
                               "sleep 0.01; done; echo second";
    std::vector<std::string> lines;
    auto result = HVShellExecuter::run({"/bin/sh", "-c", script}, with([&](auto& o) {
                                           o.onOutputLine = [&](std::string_view line) {
                                               lines.emplace_back(line);
                                               std::ofstream(seen) << "";
                                           };
                                       }));
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // The callback gets each line without its line feed, while output keeps the line feeds.
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(result.output, "first\nsecond\n");
}

TEST_F(ShellExecuterTest, OutputLinesAreSplitAsWrittenAndAnUnfinishedLastOneStillComes) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* name;
        std::string script;
        std::size_t maxOutputBytes;
        std::optional<std::chrono::milliseconds> timeout;
        Lines expected;
    } cases[] = {
        {"both streams, in order", "echo one; echo two >&2", 1024, {}, {"one", "two"}},
        {"a line written in pieces", "printf 'o'; printf 'ne\\ntw'; printf 'o\\n'", 1024, {}, {"one", "two"}},
        {"empty lines and a last line without its line feed",
         "printf 'a\\n\\n\\nlast'",
         1024,
         {},
         {"a", "", "", "last"}},
        {"no output", "true", 1024, {}, {}},
        {"only what the output keeps", "printf 'abc\\ndefgh\\nijk\\n'", 6, {}, {"abc", "de"}},
        {"the unfinished line of a child stopped at its deadline",
         "printf 'step\\nhalf'; exec sleep 30",
         1024,
         std::chrono::milliseconds(300),
         {"step", "half"}},
    };
    // With a 6-byte cap, "abc\nde" is kept, so the callback sees "abc" and the cut fragment "de"
    // as an unfinished last line; after a timeout kill, "half" still arrives without its line
    // feed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        auto result = HVShellExecuter::run({"/bin/sh", "-c", c.script}, with([&](auto& o) {
                                               o.maxOutputBytes = c.maxOutputBytes;
                                               o.timeout = c.timeout;
                                               o.onOutputLine = [&](std::string_view line) {
                                                   lines.emplace_back(line);
                                               };
                                           }));
        EXPECT_EQ(lines, c.expected) << result.output;
        // timedOut is set exactly for the case that was given a deadline.
        EXPECT_EQ(result.timedOut, c.timeout.has_value());
    }
}

TEST(Utf8Test, AcceptsWellFormedAndEscapesMalformed) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string escaped; // empty: the bytes themselves
    };
    for (const Case& c :
         std::vector<Case>{{"", true, ""},
                           {"plain ascii", true, ""},
                           {"\xc3\xbc", true, ""},
                           {"\xf0\x9f\x98\x80", true, ""},
                           {"\xc3", false, "\\xc3"},                            // cut short
                           {"\xc0\xaf", false, "\\xc0\\xaf"},                   // overlong '/'
                           {"\xed\xa0\x80", false, "\\xed\\xa0\\x80"},          // surrogate
                           {"\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
                           {"\xff", false, "\\xff"},
                           {"a\x80", false, "a\\x80"},
                           // Text after a bad byte is kept as it is.
                           {"\xff\xc3\xbc!", false, "\\xff\xc3\xbc!"},
                           {"\xe2\x82x", false, "\\xe2\\x82x"}}) {
        // An empty expected escape means the bytes must come back unchanged.
        const std::string escaped = c.escaped.empty() ? c.bytes : c.escaped;
        EXPECT_EQ(hv::isValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
        // Each byte outside a well-formed sequence becomes \x with two lowercase hex digits; in
        // "\xe2\x82x" both bytes of the cut three-byte sequence are escaped and the 'x' kept.
        EXPECT_EQ(hv::escapeInvalidUtf8(c.bytes), escaped) << ::testing::PrintToString(c.bytes);
        // Whatever the input, the escaped text must itself be valid UTF-8.
        EXPECT_TRUE(hv::isValidUtf8(hv::escapeInvalidUtf8(c.bytes)));
    }
}

} // namespace
