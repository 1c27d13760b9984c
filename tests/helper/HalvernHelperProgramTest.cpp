// The built HalvernHelper run as a program, with a recording fake `wg` tool among the system's. The
// process is root here but not setuid, so HALVERN_ROOT_PREFIX moves the system paths (the tools'
// folders too) into a temporary folder and HOME moves the log folder. wg-quick's verbs run inside
// HalvernHelper and act on the machine itself: no run here reaches one (no `up` that passes its checks, no
// `dnssetup` of an address, no `down` with anything of a tunnel left); HelperVerbsTest and the end-to-end
// tests take those.
#include "TestFiles.h"
#include "TunnelTestConfig.h"
#include "common/Base64.h"
#include "tools/kit/HVShellExecuter.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using hv::testing::appConfig;
using hv::testing::kPrivate;
using hv::testing::kPublic;
using hv::testing::modeOf;
using hv::testing::readFile;
using hv::testing::readFolder;
using hv::testing::writeScript;
using namespace hv;

namespace {

class HalvernHelperProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "HalvernHelper must be able to become root";
        }
        char pattern[] = "/tmp/hv-helper-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        bin_ = dir_ / "libexec";
        root_ = dir_ / "root";
        home_ = dir_ / "home";
        canary_ = dir_ / "canary";
        record_ = dir_ / "record";
        fs::create_directories(bin_);
        fs::create_directories(root_);
        fs::create_directories(home_);
        fs::copy_file(fs::path(HALVERN_BINARY_DIR) / "libexec/halvern/HalvernHelper", bin_ / "HalvernHelper");
        // Each fake notes its words, one bracketed word each, and the environment it got.
        fs::create_directories(root_ / "usr/bin");
        writeTool(root_ / "usr/bin/wg", R"(
case "$1" in
genkey) case "$mode" in emptykey) ;; badkey) echo 'not a key' ;; failkey) echo oops >&2; exit 1 ;;
        *) echo ')" + kPrivate + R"(' ;; esac ;;
pubkey) read -r key; [ "$key" = ')" + kPrivate +
                                            R"(' ] && echo ')" + kPublic + R"(' ;;
show) case "$mode" in
      error) echo 'Unable to access interface: No such device' >&2; exit 1 ;;
      shape) echo 'interface: hv0' ;;
      binary) printf 'bye \377\n' ;;
      step) . ')" + (dir_ / "step").string() +
                                            R"(' ;;
      *) case "$3" in
         latest-handshakes) printf 'PEER=\t1700000000\n' ;;
         transfer) printf 'PEER=\t100\t200\n' ;;
         esac ;;
      esac ;;
esac)");
    }

    void TearDown() override {
        EXPECT_FALSE(fs::exists(home_ / "Library")); // a Linux home keeps its XDG folders only
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    void writeTool(const fs::path& file, const std::string& body) {
        writeScript(file,
                    // The system's programs by their paths: PATH holds only the moved system folders.
                    "mode=$(/bin/cat '" + (dir_ / "mode").string() + "' 2>/dev/null)\n" +
                        "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' "
                        "\"$a\"; done; echo; } >> '" +
                        record_.string() + "'\n" + "/usr/bin/env | /usr/bin/sort > '" +
                        (dir_ / "env").string() + "'\n" + body,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    HVShellResult helper(const std::vector<std::string>& words,
                         std::optional<std::string> input = std::nullopt,
                         std::string callerPath = "/usr/bin:/bin") {
        std::vector<std::string> argv = {(bin_ / "HalvernHelper").string()};
        argv.insert(argv.end(), words.begin(), words.end());
        HVShellOptions options;
        options.cleanEnvironment = true;
        options.path = callerPath;
        options.environment = {{"HOME", home_.string()},
                               {"HALVERN_ROOT_PREFIX", root_.string()},
                               {"HV_CALLER_SECRET", "must-not-reach-the-tools"}};
        options.standardInput = std::move(input);
        options.standardError = HVStandardError::Discard; // standard output alone is the interface
        return HVShellExecuter::run(argv, options);
    }

    fs::path configFile() const { return root_ / "etc/halvern/hv0.conf"; }
    fs::path runFile() const { return root_ / "var/run/wireguard/hv0.name"; }
    fs::path ownerFile() const { return root_ / "var/run/wireguard/hv0.owner"; }
    std::string record() const { return readFile(record_); }
    std::string logs() const { return readFolder(home_ / ".local/state/Halvern/logs/HalvernHelper"); }
    void setMode(const std::string& mode) { std::ofstream(dir_ / "mode") << mode; }

    fs::path dir_, bin_, root_, home_, canary_, record_;
};

TEST_F(HalvernHelperProgramTest, TasksRunTheirToolsAndEndWithTheirStatus) {
    fs::create_directories(runFile().parent_path());
    std::ofstream(runFile()) << "hv0\n";
    const std::string stats = R"({"handshake_timestamp": 1700000000, "rx_bytes": 100, "tx_bytes": 200})"
                              "\n";
    const std::string keys = "{\"privateKey\":\"" + kPrivate + "\n\",\"publicKey\":\"" + kPublic + "\n\"}\n";
    struct Case {
        std::vector<std::string> words;
        std::string mode;
        int status;
        std::string output;
        std::string record;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "", 1, "", ""},
             {{"Up"}, "", 0, "", ""},
             {{"Statistics"}, "", 0, "", ""},
             {{"up"}, "", 0, "", ""},
             {{"statistics"},
              "",
              0,
              stats,
              "wg [show] [hv0] [latest-handshakes]\nwg [show] [hv0] [transfer]\n"},
             // A tool that fails is a failure: nothing printed, not an empty answer.
             {{"statistics"}, "error", 1, "", "wg [show] [hv0] [latest-handshakes]\n"},
             // Tools that answer in another shape (more than one peer, say) give the empty form.
             {{"statistics"},
              "shape",
              0,
              "{}\n",
              "wg [show] [hv0] [latest-handshakes]\nwg [show] [hv0] [transfer]\n"},
             {{"genkey"}, "", 0, keys, "wg [genkey]\nwg [pubkey]\n"},
             {{"genkey"}, "emptykey", 1, "", "wg [genkey]\n"},
             {{"genkey"}, "badkey", 1, "", "wg [genkey]\n"},
             {{"genkey"}, "failkey", 1, "", "wg [genkey]\n"},
             {{"dnssetup"}, "", 1, "", ""},
         }) {
        SCOPED_TRACE(HVShellExecuter::describe(c.words) + " mode " + c.mode);
        fs::remove(record_);
        setMode(c.mode);
        auto result = helper(c.words);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(record(), c.record);
    }
    EXPECT_FALSE(fs::exists(configFile()));

    // The tools got nothing of the caller's environment, and only the (moved) system folders.
    std::string env = readFile(dir_ / "env");
    EXPECT_EQ(env.find("HV_CALLER_SECRET"), std::string::npos);
    EXPECT_EQ(env.find("HOME="), std::string::npos);
    const std::string root = root_.string();
    EXPECT_NE(
        env.find("PATH=" + root + "/usr/sbin:" + root + "/usr/bin:" + root + "/sbin:" + root + "/bin\n"),
        std::string::npos)
        << env;

    std::string log = logs();
    EXPECT_NE(log.find("  Invalid number of command line arguments\n"), std::string::npos);
    EXPECT_NE(log.find("  Unknown task\n"), std::string::npos);
    EXPECT_NE(log.find("  setting HV DNS server - Invalid arguments\n"), std::string::npos);
    EXPECT_NE(log.find("  Successfully fetched statistics: \"PEER=\\t1700000000\\nPEER=\\t100\\t200\\n\"\n"),
              std::string::npos);
    EXPECT_EQ(log.find(kPrivate), std::string::npos) << "a private key reached the log";
}

TEST_F(HalvernHelperProgramTest, BadInputWritesNothingAndRunsNothing) {
    const std::string touch = "touch " + canary_.string();
    auto withInterfaceLine = [&](const std::string& line) {
        return "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = 10.0.15.110/32\n" + line +
               "\n[Peer]\nPublicKey = " + kPublic + "\nEndpoint = 198.51.100.7:51820\n";
    };
    struct Case {
        const char* why;
        std::vector<std::string> words;
        std::optional<std::string> input;
    };
    for (const Case& c : std::vector<Case>{
             {"PostUp", {"up", "-"}, base64Encode(withInterfaceLine("PostUp = " + touch))},
             {"PreDown", {"up", "-"}, base64Encode(withInterfaceLine("PreDown = " + touch))},
             {"SaveConfig", {"up", "-"}, base64Encode(withInterfaceLine("SaveConfig = true"))},
             {"newline in a value",
              {"up", "-"},
              base64Encode(appConfig() + "AllowedIPs = 0.0.0.0/0\nPostUp = " + touch + "\n")},
             {"unknown section",
              {"up", "-"},
              base64Encode(appConfig() + "[Hooks]\nPostUp = " + touch + "\n")},
             {"not base64", {"up", "-"}, "W0ludGVyZmFjZV0K;" + touch},
             {"base64 with a line break", {"up", "-"}, base64Encode(appConfig()).insert(8, "\n")},
             {"base64 of non-UTF-8", {"up", "-"}, base64Encode("[Interface]\n\xff\xfe")},
             // The private key would be on a command line every user can read.
             {"a good configuration as an argument", {"up", base64Encode(appConfig())}, {}},
             {"1 MiB on standard input", {"up", "-"}, std::string(1024 * 1024, 'A')},
             {"dnssetup with a command", {"dnssetup", "1.1.1.1;" + touch}, {}},
             {"dnssetup with a path", {"dnssetup", "../../etc"}, {}},
             {"dnssetup with a substitution", {"dnssetup", "$(" + touch + ")"}, {}},
             {"dnssetup with an option", {"dnssetup", "--help"}, {}},
         }) {
        SCOPED_TRACE(c.why);
        auto result = helper(c.words, c.input);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(fs::exists(record_)) << record();
        EXPECT_FALSE(fs::exists(configFile()));
        EXPECT_FALSE(fs::exists(canary_));
    }
    EXPECT_NE(logs().find("  Invalid config was passed\n"), std::string::npos);
}

TEST_F(HalvernHelperProgramTest, ACallersPathNeverChoosesTheTools) {
    fs::path evil = dir_ / "evil";
    fs::create_directories(evil);
    for (const char* name : {"wg", "wg-quick"}) {
        writeScript(evil / name, "touch '" + canary_.string() + "'");
    }
    EXPECT_EQ(helper({"genkey"}, std::nullopt, evil.string() + ":/usr/bin:/bin").exitStatus, 0);
    EXPECT_EQ(helper({"statistics"}, std::nullopt, evil.string()).output,
              "{}\n"); // no run file: the fake wg prints nothing useful
    EXPECT_FALSE(fs::exists(canary_));
    EXPECT_EQ(record(), "wg [genkey]\nwg [pubkey]\nwg [show] [latest-handshakes]\nwg [show] [transfer]\n");
}

TEST_F(HalvernHelperProgramTest, ClosedStandardStreamsNeverSendOutputIntoItsFiles) {
    HVShellOptions options;
    options.cleanEnvironment = true;
    options.path = "/usr/bin:/bin";
    options.environment = {{"HOME", home_.string()}, {"HALVERN_ROOT_PREFIX", root_.string()}};
    // Standard output and error closed: the log file must not become where the keys are printed.
    auto result = HVShellExecuter::run(
        {"/bin/sh", "-c", "\"$0\" genkey >&- 2>&-; echo $?", (bin_ / "HalvernHelper").string()}, options);
    EXPECT_EQ(result.output, "0\n");
    EXPECT_EQ(logs().find(kPrivate), std::string::npos);
    EXPECT_EQ(logs().find("privateKey"), std::string::npos);
    EXPECT_NE(logs().find("Creating private public key pair"), std::string::npos);
}

TEST_F(HalvernHelperProgramTest, RemoveFilesDeletesTheRunFileOnly) {
    fs::create_directories(runFile().parent_path());
    std::ofstream(runFile()) << "hv0\n";
    std::ofstream(runFile().parent_path() / "other.name") << "x\n";
    for (int round = 0; round < 2; ++round) { // the second time there is nothing to delete
        auto result = helper({"removeFiles"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(fs::exists(runFile()));
    }
    const std::string removal = "  [HalvernHelper] rm -f " + runFile().string() + "\n";
    const auto traced = logs().find(removal);
    EXPECT_NE(traced, std::string::npos) << logs();
    EXPECT_EQ(logs().find(removal, traced + 1), std::string::npos) << "a missing file was traced";
    EXPECT_TRUE(fs::exists(runFile().parent_path() / "other.name"));
    EXPECT_FALSE(fs::exists(record_));

    // A run file that cannot be deleted is a failure the caller hears of.
    fs::create_directories(runFile() / "inside");
    EXPECT_EQ(helper({"removeFiles"}).exitStatus, 1);
    EXPECT_NE(logs().find("cannot remove " + runFile().string()), std::string::npos) << logs();
}

TEST_F(HalvernHelperProgramTest, ToolOutputThatIsNotTextIsLoggedEscaped) {
    setMode("binary");
    helper({"statistics"});
    EXPECT_NE(logs().find("Successfully fetched statistics: \"bye \\\\xff"), std::string::npos) << logs();
    EXPECT_EQ(logs().find('\xff'), std::string::npos) << logs();
    EXPECT_EQ(logs().find("Successfully ran"), std::string::npos) << logs();
}

// What a tool says of the tunnel reaches the log only once the whole read is over and the tunnel
// is still the one the run was let at: while the tool runs, it may be saying another user's. The
// fake says its line, notes it did, then waits for the test to release it.
TEST_F(HalvernHelperProgramTest, AToolsLineReachesTheLogOnlyOnceTheReadIsOver) {
    const fs::path release = dir_ / "release";
    const fs::path said = dir_ / "said";
    setMode("step");
    std::ofstream(dir_ / "step") << "echo 'first line' >&2; : > '" << said.string()
                                 << "'; i=0; while [ ! -e '" << release.string()
                                 << "' ] && [ $i -lt 3000 ]; do i=$((i+1)); /bin/sleep 0.01; done; "
                                    "echo 'second line' >&2";
    auto statistics = std::async(std::launch::async, [&] { return helper({"statistics"}); });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(said) && std::chrono::steady_clock::now() < giveUp &&
           statistics.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    const bool loggedWhileRunning = logs().find("first line") != std::string::npos;
    const bool stillRunning = statistics.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    std::ofstream(release) << "";
    EXPECT_FALSE(loggedWhileRunning) << "the line was in the log while the tool ran:\n" << logs();
    EXPECT_TRUE(stillRunning) << "HalvernHelper ended before the test released the tool";
    statistics.get();

    const std::string log = logs();
    const std::size_t started = log.find("  Fetching VPN statistics\n");
    const std::size_t told = log.find("  Successfully fetched statistics: \"first line\\n");
    EXPECT_TRUE(started < told && told != std::string::npos) << log;
    EXPECT_NE(log.find("second line", told), std::string::npos) << log;
}

// What a caller's terminal or signal state does to the helper halfway through a root task: a stopped
// helper would hold what it holds for as long as its caller likes, an ended one would leave its work
// half done, and one blind to its tools' status would call every run failed. Each run below ends on
// its own with the task done and said to be done.
TEST_F(HalvernHelperProgramTest, TheCallersSignalsNeitherStopNorEndNorBlindATask) {
    const std::string helperPath = (bin_ / "HalvernHelper").string();
    const std::string lastLine = "echo 'last line' >&2";
    const std::string alarmDue = (dir_ / "alarm-due").string();
    struct Case {
        const char* why;
        std::vector<std::string> argv;
        std::string step;
    };
    setMode("step");
    for (const Case& c : std::vector<Case>{
             {"the caller ignores SIGCHLD",
              {"/usr/bin/perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or die", helperPath, "statistics"},
              lastLine},
             {"the terminal's suspend key", {helperPath, "statistics"}, "kill -TSTP $PPID; " + lastLine},
             {"the terminal's interrupt key", {helperPath, "statistics"}, "kill -INT $PPID; " + lastLine},
             {"the terminal closed", {helperPath, "statistics"}, "kill -HUP $PPID; " + lastLine},
             // An alarm outlives the exec; the tool's step lasts until it has rung.
             {"the caller's alarm rings halfway",
              {"/usr/bin/perl", "-MTime::HiRes=setitimer,ITIMER_REAL,time", "-e",
               "open(my $due, '>', shift) or die; printf $due \"%d\\n\", (time + 0.6) * 1e9; close $due; "
               "setitimer(ITIMER_REAL, 0.5); exec @ARGV or die",
               alarmDue, helperPath, "statistics"},
              "due=$(/bin/cat '" + alarmDue +
                  "'); while [ \"$(/bin/date +%s%N)\" -lt \"$due\" ]; do "
                  "/bin/sleep 0.01; done; " +
                  lastLine},
         }) {
        SCOPED_TRACE(c.why);
        fs::remove_all(home_ / ".local/state/Halvern/logs/HalvernHelper");
        std::ofstream(dir_ / "step") << c.step;
        HVShellOptions options;
        options.cleanEnvironment = true;
        options.path = "/usr/bin:/bin";
        options.environment = {{"HOME", home_.string()}, {"HALVERN_ROOT_PREFIX", root_.string()}};
        options.timeout = std::chrono::seconds(30);
        const HVShellResult result = HVShellExecuter::run(c.argv, options);
        EXPECT_FALSE(result.timedOut) << "HalvernHelper did not end";
        EXPECT_EQ(result.exitStatus, 0);
        const std::string log = logs();
        const std::size_t told = log.find("  Successfully fetched statistics: ");
        EXPECT_NE(told, std::string::npos) << log;
        EXPECT_NE(log.find("last line", told), std::string::npos) << log;
    }
}

// With nothing of a tunnel left (no run file, table record, resolver state or link), `down` runs no
// verb: it removes the key and the owner record itself, each in the log before it goes.
TEST_F(HalvernHelperProgramTest, ADownWithNothingToUndoRemovesTheKey) {
    fs::create_directories(configFile().parent_path());
    fs::create_directories(ownerFile().parent_path());
    std::ofstream(configFile()) << appConfig();
    std::ofstream(ownerFile()) << "0\n";
    auto result = helper({"down"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(fs::exists(configFile())) << "the private key stayed on disk";
    EXPECT_FALSE(fs::exists(ownerFile()));
    const std::string log = logs();
    const std::size_t removed = log.find("[HalvernHelper] rm -f " + configFile().string());
    EXPECT_NE(removed, std::string::npos) << log;
    EXPECT_LT(removed, log.find("  successfully disconnected\n")) << log;
    EXPECT_EQ(log.find("[wg-quick]"), std::string::npos) << log;
}

// A planted name that cannot be removed (a folder) fails the down, and the log never says it went.
TEST_F(HalvernHelperProgramTest, ADownThatCannotRemoveAPlantedConfigurationFails) {
    fs::create_directories(configFile() / "inside");
    fs::remove(record_);
    EXPECT_EQ(helper({"down"}).exitStatus, 1);
    EXPECT_EQ(record(), "");
    const std::string log = logs();
    EXPECT_NE(log.find("[HalvernHelper] rm -f " + configFile().string()), std::string::npos) << log;
    EXPECT_NE(log.find("cannot remove " + configFile().string()), std::string::npos) << log;
    EXPECT_EQ(log.find("removed"), std::string::npos) << log;
    EXPECT_EQ(log.find("successfully disconnected"), std::string::npos) << log;
}

// An earlier version could leave the folder open to everyone, and anyone could then plant a hv0.conf
// whose hooks the system's wg-quick runs as root on the way down. Every run closes the folder again,
// and "down" removes a file the helper did not write, saying so. (That it does so before its verb
// sees the file: HelperVerbsTest.)
TEST_F(HalvernHelperProgramTest, RepairsTheFolderAndRemovesAFileItDidNotWrite) {
    const fs::path folder = configFile().parent_path();
    const fs::path elsewhere = dir_ / "elsewhere.conf";
    auto plant = [&](const std::string& content, uid_t owner, mode_t mode) {
        std::ofstream(configFile()) << content;
        ASSERT_EQ(::chown(configFile().c_str(), owner, 0), 0);
        ASSERT_EQ(::chmod(configFile().c_str(), mode), 0);
    };
    const std::string hooks =
        appConfig() + "[Interface]\nPreDown = touch " + canary_.string() + "\n"; // refused by the checker
    struct Case {
        const char* why;
        std::function<void()> setUp;
    };
    for (const Case& c : std::vector<Case>{
             {"hook lines", [&] { plant(hooks, 0, 0600); }},
             {"owned by another user", [&] { plant(appConfig(), 65534, 0600); }},
             {"writable by the group", [&] { plant(appConfig(), 0, 0620); }},
             {"a symbolic link",
              [&] {
                  std::ofstream(elsewhere) << appConfig();
                  fs::create_symlink(elsewhere, configFile());
              }},
             {"a FIFO", [&] { ASSERT_EQ(::mkfifo(configFile().c_str(), 0600), 0); }},
         }) {
        SCOPED_TRACE(c.why);
        fs::remove_all(root_);
        fs::remove_all(home_ / ".local/state/Halvern/logs/HalvernHelper");
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        c.setUp();
        fs::remove(record_);
        auto result = helper({"down"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_NE(logs().find("[HalvernHelper] " + configFile().string() + " is not ours ("),
                  std::string::npos)
            << logs();
        EXPECT_FALSE(fs::exists(fs::symlink_status(configFile())));
        EXPECT_FALSE(fs::exists(canary_));
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
    EXPECT_TRUE(fs::exists(elsewhere)); // the link went, not what it pointed to

    // Any task repairs the folder, not only the ones that use it.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    helper({"statistics"});
    EXPECT_EQ(modeOf(folder), 0700u);
}

} // namespace
