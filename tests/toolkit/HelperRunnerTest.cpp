// The one client of HalvernHelper against stand-in helpers: what their exit statuses and their
// silence become, and a helper that made itself root and hangs, run by an ordinary user.
#include "tools/kit/HelperRunner.h"

#include "TempDir.h"
#include "TestFiles.h"
#include "tools/kit/HelperAnswer.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kShort = 300ms;
// Room for a loaded machine between a deadline and the answer; far below the hung helper's minute.
constexpr auto kSlack = 5s;

HelperRunner::Deadlines shortDeadlines() {
    HelperRunner::Deadlines deadlines;
    deadlines.up = deadlines.down = deadlines.statistics = deadlines.genkey = deadlines.dnssetup =
        deadlines.removeFiles = deadlines.restoreScript = kShort;
    return deadlines;
}

class HelperRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a stand-in helper is usable without its setuid bit by root only";
        }
    }
    HelperRunner clientFor(const std::string& body) {
        testing::writeScript(dir.path / "HalvernHelper", body);
        return HelperRunner(dir.path / "HalvernHelper", shortDeadlines());
    }
    TempDir dir;
};

// Every task is read by one rule: a status other than 0, or no answer in time, is an error of its
// kind, whatever the task. A failed or busy "down" used to come back as done.
TEST_F(HelperRunnerTest, ExitStatusesAndSilenceBecomeTheirErrors) {
    using Task = HelperAnswer (*)(const HelperRunner&);
    const Task up = [](const HelperRunner& c) { return c.up("[Interface]\n"); };
    const Task down = [](const HelperRunner& c) { return c.down(); };
    const Task statistics = [](const HelperRunner& c) { return c.statistics(); };
    struct Case {
        const char* name;
        std::string body;
        Task task;
        std::optional<std::int64_t> code;
        std::string outputStart;
    };
    const std::string refused =
        "echo 'HalvernHelper: the VPN tunnel hv0 belongs to another user' >&2; exit " +
        std::to_string(HelperAnswer::ExitStatus::anotherUsersTunnel);
    const std::string busy = "echo 'HalvernHelper: the VPN tunnel hv0 is busy' >&2; exit " +
                             std::to_string(HelperAnswer::ExitStatus::tunnelBusy);
    const Case cases[] = {
        {"an answer", "echo '{}'", statistics, std::nullopt, "{}\n"},
        {"an unknown task's status", "echo 'Unknown task' >&2; exit 0", statistics, std::nullopt,
         "Unknown task\n"},
        {"a failed down", "echo 'still there'; exit 1", down, HelperAnswer::failedStepCode,
         "HalvernHelper down failed with status 1\nstill there\n"},
        // Never the shell runner's words for bytes that are not text, which say the run went well.
        {"a failed down that printed bytes that are not text", "printf 'still \\377there\\n'; exit 1", down,
         HelperAnswer::failedStepCode, "HalvernHelper down failed with status 1\nstill \\xffthere\n"},
        {"a down that found the tunnel busy", busy, down, HelperAnswer::busyCode,
         "HalvernHelper down did nothing: the VPN tunnel is busy"},
        {"statistics that failed", "exit 1", statistics, HelperAnswer::failedStepCode,
         "HalvernHelper statistics failed with status 1"},
        {"a failed up", "echo 'hv0 already exists' >&2; exit 1", up, HelperAnswer::failedStepCode,
         "HalvernHelper up failed with status 1\nhv0 already exists\n"},
        // A signal's shell-style status (128 + 9) is no status of HalvernHelper's: told as one, the
        // user read a step that failed by itself. A helper that exits 137 itself still did.
        {"an up killed by a signal", "cat > /dev/null; echo 'half way'; kill -KILL $$", up,
         HelperAnswer::stoppedCode,
         "HalvernHelper up was stopped by signal 9 (SIGKILL) before it finished\nhalf way\n"},
        {"a down that exits 137 by itself", "exit 137", down, HelperAnswer::failedStepCode,
         "HalvernHelper down failed with status 137"},
        {"up refused for another user's tunnel", refused, up, HelperAnswer::anotherUsersTunnelCode,
         "HalvernHelper up was refused: the VPN tunnel belongs to another user of this computer\n"},
        {"down refused for another user's tunnel", refused, down, HelperAnswer::anotherUsersTunnelCode,
         "HalvernHelper down was refused"},
        {"up that never answers", "cat > /dev/null; sleep 60", up, HelperAnswer::timedOutCode,
         "HalvernHelper up did not answer within 300 ms"},
        {"statistics that never answer", "echo partial; sleep 60", statistics, HelperAnswer::timedOutCode,
         "HalvernHelper statistics did not answer within 300 ms\npartial\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HelperRunner client = clientFor(c.body);
        const auto started = SteadyClock::now();
        const auto result = c.task(client);
        EXPECT_LT(SteadyClock::now() - started, kShort + kSlack);
        EXPECT_EQ(result.error ? std::optional(result.error->code) : std::nullopt, c.code);
        EXPECT_EQ(result.succeeded(), !c.code);
        EXPECT_EQ(HelperAnswer::kindOf(result.error), result.kind);
        EXPECT_TRUE(result.output.starts_with(c.outputStart)) << result.output;
        EXPECT_FALSE(result.report.has_value());
        // The error names its task, for the words a user reads of it.
        if (result.error) {
            EXPECT_EQ(HelperAnswer::taskOf(*result.error),
                      result.output.substr(14, result.output.find(' ', 14) - 14));
        }
    }
}

// A restore script that does not end is stopped at its deadline and kept: what it did not put back
// yet is put back by its next run.
TEST_F(HelperRunnerTest, ARestoreScriptThatDoesNotEndStaysForTheNextRun) {
    const HelperRunner client = clientFor("true");
    const fs::path script = dir.path / "reset_ipv6.sh";
    testing::writeScript(script, "sleep 60");
    auto result = client.runRestoreScript(script);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, HelperAnswer::timedOutCode);
    EXPECT_TRUE(fs::exists(script));

    testing::writeScript(script, "echo restored; exit 2");
    result = client.runRestoreScript(script);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.output, "restored\n");
    EXPECT_FALSE(fs::exists(script)) << "a script that ended is run once, whatever its status";
}

// The installed helper makes itself root: its user cannot stop it, and a client that waited for it
// to end would hang with it (and with it a quit of the application). The run is given up on at its
// deadline instead, the helper left to finish by itself.
TEST_F(HelperRunnerTest, AHelperThatMadeItselfRootIsGivenUpOnAtItsDeadline) {
    constexpr uid_t kNobody = 65534;
    const fs::path helper = dir.path / "HalvernHelper";
    fs::copy_file(NEVER_ANSWERS_PATH, helper);
    ASSERT_EQ(::chown(helper.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(helper.c_str(), 04755), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The user who runs the helper: not root, so the helper's setuid(0) puts it out of reach.
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(100);
        }
        const auto started = SteadyClock::now();
        const auto result = HelperRunner(helper, shortDeadlines()).statistics();
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count();
        const std::string line = std::to_string(result.error ? result.error->code : 0) + " " +
                                 std::to_string(took) + "\n" + result.output;
        (void)!::write(report[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    std::istringstream lines(answer);
    long long code = 0;
    long long took = 0;
    std::string description;
    pid_t hung = 0;
    lines >> code >> took;
    lines.ignore();
    std::getline(lines, description);
    lines >> hung;
    if (hung > 0) {
        ::kill(hung, SIGKILL); // the test's root ends what the user could not
    }
    EXPECT_EQ(code, HelperAnswer::timedOutCode) << answer;
    EXPECT_LT(took, std::chrono::milliseconds(kShort + kSlack).count()) << answer;
    EXPECT_GT(hung, 0) << "the helper did not start: " << answer;
}

} // namespace
} // namespace hv
