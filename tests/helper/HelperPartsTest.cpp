#include "LogCapture.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "TunnelTestConfig.h"
#include "common/Base64.h"
#include "common/LinkLookup.h"
#include "common/Paths.h"
#include "common/RollingFileSink.h"
#include "tools/helper/CPUArchitecture.h"
#include "tools/helper/CallerStateReset.h"
#include "tools/helper/HVVPNService.h"
#include "tools/helper/HalvernHelper.h"
#include "tools/helper/InProcessWgQuick.h"
#include "tools/helper/RealUserFileSink.h"
#include "tools/helper/TunnelLock.h"
#include "tools/helper/WireguardConfigChecker.h"
#include "tools/helper/WireguardInfoToJSONConvertor.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/SystemProgram.h"
#include "tools/kit/HelperAnswer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace hv;

namespace {

using Argv = std::vector<std::string>;

// `wg` is the system's on every architecture.
TEST(HelperCommandsTest, EachTaskRunsItsToolWithTheArchitecturesNames) {
    struct Case {
        std::string architecture;
        std::string wg;
    };
    for (const Case& c : std::vector<Case>{{"x86_64", "wg"}, {"arm64", "wg"}}) {
        SCOPED_TRACE(c.architecture);
        HVVPNService service(c.architecture);
        EXPECT_EQ(service.genkeyCommand(), (Argv{c.wg, "genkey"}));
        EXPECT_EQ(service.pubkeyCommand(), (Argv{c.wg, "pubkey"}));
        EXPECT_EQ(service.statisticsCommands("utun7"),
                  (std::vector<Argv>{{c.wg, "show", "utun7", "latest-handshakes"},
                                     {c.wg, "show", "utun7", "transfer"}}));
        // No run file: the interface word is left out, as the shell dropped the empty word.
        EXPECT_EQ(service.statisticsCommands(""),
                  (std::vector<Argv>{{c.wg, "show", "latest-handshakes"}, {c.wg, "show", "transfer"}}));
    }
}

// Never from the helper's own folder, where a member's hard link to the setuid helper brings its own.
TEST(HelperCommandsTest, ToolsComeFromTheSystemsFoldersWithACleanEnvironment) {
    HVVPNService service;
    const auto options = service.toolOptions();
    EXPECT_TRUE(options.environment.empty());
    EXPECT_EQ(options.folders, "/usr/sbin:/usr/bin:/sbin:/bin");

    // A test's root for the system's files moves them.
    ::setenv("HALVERN_ROOT_PREFIX", "/tmp/hv-test-root", 1);
    HVVPNService moved;
    EXPECT_EQ(moved.toolFolders(),
              "/tmp/hv-test-root/usr/sbin:/tmp/hv-test-root/usr/bin:/tmp/hv-test-root/sbin:"
              "/tmp/hv-test-root/bin");
    ::unsetenv("HALVERN_ROOT_PREFIX");
}

TEST(HelperCommandsTest, ThisBuildsArchitecture) {
#if defined(__aarch64__)
    EXPECT_EQ(CPUArchitecture::getMachineArchitectureName(), "arm64");
    EXPECT_TRUE(CPUArchitecture::isARM64Preferred());
#else
    EXPECT_EQ(CPUArchitecture::getMachineArchitectureName(), "x86_64");
    EXPECT_FALSE(CPUArchitecture::isARM64Preferred());
    EXPECT_EQ(CPUArchitecture::wgTool(), "wg");
#endif
}

TEST(WireguardInfoToJSONConvertorTest, ConvertsOnlyTheTwoLineTabShape) {
    struct Case {
        std::string output;
        std::optional<std::string> json;
    };
    const std::string expected = R"({"handshake_timestamp": 300, "rx_bytes": 100, "tx_bytes": 200})";
    for (const Case& c : std::vector<Case>{
             {"KEY=\t300\nKEY=\t100\t200\n", expected},
             {"KEY=\t300\nKEY=\t100\t200", expected},
             {"KEY=\t300\nKEY=\t100\t200\nextra line\n", expected},
             {"KEY=\t0\nKEY=\t0\t0\n", R"({"handshake_timestamp": 0, "rx_bytes": 0, "tx_bytes": 0})"},
             {"KEY=\t300", std::nullopt},                                    // a single line
             {"KEY=\t300\t1\nKEY=\t100\t200\n", std::nullopt},               // first line with three fields
             {"KEY=\t300\nKEY=\t100\n", std::nullopt},                       // second line with two
             {"KEY=\t300\nKEY=\t100\t200\t9\n", std::nullopt},               // second line with four
             {"A=\t300\nB=\t400\nA=\t1\t2\nB=\t3\t4\n", std::nullopt},       // two peers
             {"Unable to access interface: No such device\n", std::nullopt}, // the tools' error text
             {"", std::nullopt},
         }) {
        EXPECT_EQ(WireguardInfoToJSONConvertor::convertToJSON(c.output), c.json)
            << ::testing::PrintToString(c.output);
    }
}

// The firewall's state follows the three numbers, which keep their text; it never makes an answer
// of output without the tab shape.
TEST(WireguardInfoToJSONConvertorTest, TellsWhatOfTheFirewallIsMissing) {
    const std::string shape = "KEY=\t300\nKEY=\t100\t200\n";
    EXPECT_EQ(WireguardInfoToJSONConvertor::convertToJSON(shape, std::vector<std::string>{}),
              R"({"handshake_timestamp": 300, "rx_bytes": 100, "tx_bytes": 200, "firewall_missing": []})");
    EXPECT_EQ(WireguardInfoToJSONConvertor::convertToJSON(
                  shape, std::vector<std::string>{"table ip wg-quick-hv0", "chain ip6 wg-quick-hv0 preraw"}),
              R"({"handshake_timestamp": 300, "rx_bytes": 100, "tx_bytes": 200, )"
              R"("firewall_missing": ["table ip wg-quick-hv0","chain ip6 wg-quick-hv0 preraw"]})");
    EXPECT_EQ(WireguardInfoToJSONConvertor::convertToJSON("KEY=\t300", std::vector<std::string>{}),
              std::nullopt);
}

using hv::testing::appConfig;
using hv::testing::kPrivate;
using hv::testing::kPublic;

TEST(WireguardConfigCheckerTest, AcceptsWhatTheApplicationWrites) {
    for (const std::string& text : std::vector<std::string>{
             appConfig(),
             appConfig("", "PersistentKeepalive = 25\n"),
             appConfig("", "PersistentKeepalive = 0\n"),
             // Spacing and letter case as wg-quick reads them.
             "[interface]\nprivatekey=" + kPrivate +
                 "\n  Address =  10.0.15.110/32, fd00::2/128 \n[PEER]\nPublicKey=" + kPublic +
                 "\nAllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = [2001:db8::1]:1194\n",
             // Two peers; optional keys absent; no final line feed.
             "[Interface]\nPrivateKey = " + kPrivate +
                 "\nAddress = 10.0.0.2\n[Peer]\nPublicKey = " + kPublic + "\n[Peer]\nPublicKey = " + kPrivate,
         }) {
        auto verdict = WireguardConfigChecker::check(text);
        EXPECT_TRUE(verdict.accepted) << verdict.reason << "\n" << text;
    }
}

TEST(WireguardConfigCheckerTest, RefusesEverythingElse) {
    struct Case {
        const char* why;
        std::string text;
    };
    const std::string peer = "[Peer]\nPublicKey = " + kPublic + "\n";
    for (const Case& c : std::vector<Case>{
             {"PostUp hook", appConfig("PostUp = touch /tmp/hv-canary\n")},
             {"PreDown hook", appConfig("PreDown = touch /tmp/hv-canary\n")},
             {"PostDown hook in lower case", appConfig("postdown = touch /tmp/hv-canary\n")},
             {"SaveConfig", appConfig("SaveConfig = true\n")},
             {"DNS", appConfig("DNS = 1.1.1.1\n")},
             {"Table", appConfig("Table = off\n")},
             {"PresharedKey", appConfig("", "PresharedKey = " + kPrivate + "\n")},
             {"newline smuggled into a value", appConfig("", "Endpoint2 = x\nPostUp = id\n")},
             {"carriage return", appConfig("Address = 10.0.0.1/32\r\n")},
             {"tab inside a value", "[Interface]\nPrivateKey = " + kPrivate +
                                        "\nAddress = 10.0.0.1/32\n[Peer]\nPublicKey = " + kPublic +
                                        "\nEndpoint = 1.2.3.4:\t51820\n"},
             {"NUL byte", appConfig() + std::string(1, '\0')},
             {"non-ASCII", appConfig("", "Endpoint = 1.2.3.4:51820\xc2\xa0\n")},
             {"unknown section", appConfig() + "[Hook]\nPublicKey = " + kPublic + "\n"},
             {"setting before any section", "PrivateKey = " + kPrivate + "\n" + appConfig()},
             {"two Interface sections",
              appConfig() + "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = 10.0.0.1\n"},
             {"Peer first", peer + appConfig()},
             {"no Peer", "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = 10.0.0.1/32\n"},
             {"missing PrivateKey", "[Interface]\nAddress = 10.0.0.1/32\n" + peer},
             {"missing Address", "[Interface]\nPrivateKey = " + kPrivate + "\n" + peer},
             {"missing PublicKey", "[Interface]\nPrivateKey = " + kPrivate +
                                       "\nAddress = 10.0.0.1/32\n[Peer]\nAllowedIPs = 0.0.0.0/0\n"},
             {"repeated key", appConfig("Address = 10.0.0.3/32\n")},
             {"key too short", appConfig("", "PublicKey = " + kPublic.substr(1) + "\n")},
             {"key without padding",
              "[Interface]\nPrivateKey = " + kPrivate +
                  "\nAddress = 10.0.0.1\n[Peer]\nPublicKey = AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"},
             {"key with shell text",
              "[Interface]\nPrivateKey = $(id)" + kPrivate.substr(5) + "\nAddress = 10.0.0.1\n" + peer},
             {"host name endpoint", "[Interface]\nPrivateKey = " + kPrivate +
                                        "\nAddress = 10.0.0.1\n[Peer]\nPublicKey = " + kPublic +
                                        "\nEndpoint = vpn.example.com:51820\n"},
             {"line without =", appConfig("Address\n")},
             {"empty value", appConfig("", "AllowedIPs =\n")},
             {"empty text", ""},
         }) {
        auto verdict = WireguardConfigChecker::check(c.text);
        EXPECT_FALSE(verdict.accepted) << c.why;
        EXPECT_EQ(verdict.reason.find(kPrivate), std::string::npos) << c.why;
    }
}

TEST(WireguardConfigCheckerTest, ValueChecks) {
    struct Case {
        std::string endpointOrAddress;
        bool valid;
    };
    auto withPeerLine = [](const std::string& line) {
        return "[Interface]\nPrivateKey = " + kPrivate +
               "\nAddress = 10.0.0.1\n[Peer]\nPublicKey = " + kPublic + "\n" + line + "\n";
    };
    for (const Case& c : std::vector<Case>{
             {"Endpoint = 1.2.3.4:65535", true},
             {"Endpoint = 1.2.3.4:65536", false},
             {"Endpoint = 1.2.3.4:0", false},
             {"Endpoint = 1.2.3.4:+1", false},
             {"Endpoint = 1.2.3.4", false},
             {"Endpoint = 01.2.3.4:51820", false},
             {"Endpoint = 256.1.1.1:51820", false},
             {"Endpoint = 2001:db8::1:51820", false}, // IPv6 needs brackets
             {"Endpoint = [2001:db8::1]:51820", true},
             {"Endpoint = [1.2.3.4]:51820", false},
             {"AllowedIPs = 10.0.0.0/8", true},
             {"AllowedIPs = 10.0.0.0/33", false},
             {"AllowedIPs = ::/0", true},
             {"AllowedIPs = ::/129", false},
             {"AllowedIPs = 10.0.0.0/8,,10.1.0.0/16", false},
             {"AllowedIPs = 10.0.0.0/-1", false},
             {"PersistentKeepalive = 65535", true},
             {"PersistentKeepalive = 65536", false},
             {"PersistentKeepalive = 25 ; id", false},
         }) {
        EXPECT_EQ(WireguardConfigChecker::check(withPeerLine(c.endpointOrAddress)).accepted, c.valid)
            << c.endpointOrAddress;
    }
    // The tunnel's own addresses are single hosts: a range would route a whole network into the
    // tunnel, whoever on this computer uses it.
    for (const Case& c : std::vector<Case>{
             {"10.0.0.1", true},
             {"10.0.0.1/32", true},
             {"fd00::1/128", true},
             {"10.0.0.1/32, fd00::1/128", true},
             {"10.0.0.1/24", false},
             {"0.0.0.0/0", false},
             {"fd00::1/64", false},
             {"10.0.0.1/32, ::/0", false},
         }) {
        EXPECT_EQ(WireguardConfigChecker::check("[Interface]\nPrivateKey = " + kPrivate +
                                                "\nAddress = " + c.endpointOrAddress +
                                                "\n[Peer]\nPublicKey = " + kPublic + "\n")
                      .accepted,
                  c.valid)
            << c.endpointOrAddress;
    }
    EXPECT_FALSE(WireguardConfigChecker::check(
                     appConfig() + std::string(WireguardConfigChecker::kMaxConfigurationBytes, '\n'))
                     .accepted);
}

} // namespace

namespace {

// Fake WireGuard tools in a folder of their own: each says something and ends with the status the
// test gives it.
struct FakeTools {
    TempDir dir;
    void write(const std::string& name, const std::string& body) {
        hv::testing::writeScript(dir.path / name, body);
    }
};

// Every program a root step starts is traced before it starts and named when it fails; a bare name
// is found in the system's folders only (a test names its own), never beside the caller's program.
TEST(SystemProgramTest, EachStartIsTracedFirstAndAFailureNamesTheProgram) {
    using wgquick::SystemProgram;
    FakeTools tools;
    tools.write("hv-own-tool", "echo said; exit 3");
    SystemProgram::Options inTools;
    inTools.folders = tools.dir.path.string();
    struct Case {
        Argv argv;
        SystemProgram::Options options;
        std::string failure; // empty: runChecked succeeds
    };
    for (const Case& c : std::vector<Case>{
             {{"true"}, {}, ""},
             {{"hv-own-tool", "x"}, inTools, "`hv-own-tool x' failed: ended with status 3: said\n"},
             // Not in the system's folders: not run, whichever folder the caller's program lies in.
             {{"hv-own-tool", "x"}, {}, "`hv-own-tool x' failed: program not found: hv-own-tool"},
         }) {
        SCOPED_TRACE(HVShellExecuter::describe(c.argv));
        std::vector<std::string> traced;
        const wgquick::TraceSink sink([&](const std::string& line) { traced.push_back(line); });
        std::string failure;
        try {
            SystemProgram::runChecked(c.argv, c.options);
        } catch (const wgquick::StepFailure& e) {
            failure = e.what();
        }
        EXPECT_EQ(traced, std::vector<std::string>{"[#] " + HVShellExecuter::describe(c.argv)});
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
        EXPECT_EQ(failure.empty(), c.failure.empty()) << failure;
    }
}

// wg-quick's verbs as HVVPNService runs them, without touching the machine: each run is noted (as
// the program's command line would name it) with whether the configuration was there for it, and
// fails when the test gives a status other than 0, after the words the test gives.
struct ScriptedVerbsService : HVVPNService {
    struct Runs {
        std::vector<Argv> verbs;
        std::vector<bool> configurationThere;
    };
    int status = 0;
    std::string says;
    std::shared_ptr<Runs> runs = std::make_shared<Runs>(); // outlives the service

    TunnelVerbRun runUp(const std::filesystem::path& configuration) override {
        return scripted({"wg-quick", "up", configuration.string()});
    }
    TunnelVerbRun runDown(const std::string& interfaceName) override {
        return scripted({"wg-quick", "down", interfaceName});
    }
    TunnelVerbRun runDnsSetup(const std::string& dnsServer) override {
        return scripted({"wg-quick", "dnssetup", dnsServer});
    }

private:
    TunnelVerbRun scripted(const Argv& command) {
        runs->verbs.push_back(command);
        runs->configurationThere.push_back(std::filesystem::exists(Paths::wireguardConfig()));
        logInfo("[" + command.front() + "] " + says);
        TunnelVerbRun run;
        if (status != 0) {
            run.result.failure = says;
        }
        run.output = says + "\n";
        return run;
    }
};

// What reaches the system log is what an administrator reads: routine steps must not show up there
// as errors, and a failed step must.
TEST(HelperLogLevelsTest, RoutineStepsAreInformationAndFailuresErrors) {
    using Level = spdlog::level::level_enum;
    struct Case {
        const char* start;
        std::function<void(HVVPNService&)> call;
    };
    const auto ignore = [](const auto&, const auto&) {};
    const std::vector<Case> cases = {
        {"Halvern Helper will initiate disconnect attempt.", [&](HVVPNService& s) { s.disconnect(ignore); }},
        {"Halvern Helper will generate wkey", [&](HVVPNService& s) { s.generateKeys(ignore); }},
        {"Halvern Helper will setup DNS server settings",
         [&](HVVPNService& s) { s.setupHalvernDNS("10.0.0.1", ignore); }},
        {"Halvern Helper will fetch wireguard statistics",
         [&](HVVPNService& s) { s.fetchWireguardStatistics(ignore); }},
    };
    // The system's paths in a folder of the test's, with a tunnel's remains for `down` to undo.
    TempDir root;
    ::setenv("HALVERN_ROOT_PREFIX", root.path.c_str(), 1);
    std::filesystem::create_directories(root.path / "var/run/wireguard");
    std::ofstream(root.path / "var/run/wireguard/hv0.table") << "51820 4\n";
    for (const int status : {0, 1}) {
        FakeTools tools;
        const std::string exit = "exit " + std::to_string(status);
        tools.write("wg", "case $1 in genkey) echo " + kPrivate + ";; pubkey) echo " + kPublic + ";; esac; " +
                              exit);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.start) + ", tools ending with " + std::to_string(status));
            ScriptedVerbsService service;
            service.status = status;
            service.setToolFolders(tools.dir.path.string());
            LogCapture log;
            c.call(service);
            const auto lines = log.lines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), (LogCapture::Line{Level::info, c.start}));
            const bool anError = std::any_of(lines.begin(), lines.end(),
                                             [](const LogCapture::Line& l) { return l.level == Level::err; });
            EXPECT_EQ(anError, status != 0);
        }
    }
    ::unsetenv("HALVERN_ROOT_PREFIX");
}

// A step that holds the tunnel lock while another run waits for it: the waiting run gives up at its
// deadline, changes nothing and says the tunnel is busy, in a way its caller can tell apart from a
// failure.
class TunnelLockWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the lock file must be root's";
        }
        ::setenv("HALVERN_ROOT_PREFIX", root_.path.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("HALVERN_ROOT_PREFIX"); }

    std::filesystem::path lockFile() const { return root_.path / "var/run/wireguard/hv0.lock"; }

    // Records the tasks it is given in the test's `calls` and `connected`; each one succeeds.
    struct RecordingService : HVVPNService {
        TunnelLockWaitTest& test;
        explicit RecordingService(TunnelLockWaitTest& t) : test(t) {}
        void disconnect(const Completion& done) override {
            test.calls.push_back("down");
            done(std::nullopt, std::string());
        }
        void connect(const std::string& text, const Completion& done) override {
            test.calls.push_back("up");
            test.connected = text;
            done(std::nullopt, std::string());
        }
    };

    // A run by user 1000 that becomes root, hands its task to the recording service and waits at
    // most 100 ms for the tunnel lock.
    HalvernHelper::Environment recordingRun() {
        HalvernHelper::Environment env;
        env.caller = 1000;
        env.becomeRoot = [] { return 0; };
        env.makeService = [this] { return std::make_unique<RecordingService>(*this); };
        env.lockWait = std::chrono::milliseconds(100);
        return env;
    }

    TempDir root_;
    std::vector<std::string> calls; // the tasks the service was given, in order
    std::string connected;          // the configuration `up` handed it
};

TEST_F(TunnelLockWaitTest, AWaitEndsAtItsDeadlineWhileAnotherRunHoldsTheLock) {
    using namespace std::chrono_literals;
    std::optional<TunnelLock> holder;
    ASSERT_FALSE(holder.emplace().acquire(lockFile()));

    TunnelLock waiter;
    const auto start = std::chrono::steady_clock::now();
    const auto failure = waiter.acquire(lockFile(), 100ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->busy);
    EXPECT_NE(failure->reason.find(lockFile().string()), std::string::npos) << failure->reason;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(waiter.descriptor(), -1);

    // Once let go, the lock is had at once.
    holder.reset();
    EXPECT_FALSE(TunnelLock().acquire(lockFile(), 0ms));
}

// A caller's turn keeps that caller's other runs from the lock, and no other caller's, nor the lock
// itself from anyone.
TEST_F(TunnelLockWaitTest, ATurnHoldsBackOnlyTheSameCallersRuns) {
    using namespace std::chrono_literals;
    TunnelLock first;
    ASSERT_FALSE(first.awaitTurn(lockFile(), 1000));

    TunnelLock again;
    const auto failure = again.awaitTurn(lockFile(), 1000, 50ms);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->busy);
    EXPECT_EQ(again.descriptor(), -1);

    TunnelLock other;
    EXPECT_FALSE(other.awaitTurn(lockFile(), 1001, 0ms));
    EXPECT_FALSE(other.acquire(lockFile(), 0ms));
    EXPECT_TRUE(first.acquire(lockFile(), 0ms).has_value()) << "the lock is the other caller's";
    EXPECT_EQ(first.descriptor(), -1) << "a run that cannot have the lock lets its turn go";
    EXPECT_FALSE(again.awaitTurn(lockFile(), 1000, 0ms));
}

TEST_F(TunnelLockWaitTest, ATaskThatFindsTheTunnelBusyEndsWithItsOwnStatus) {
    std::ostringstream errors;
    HalvernHelper::Environment env = recordingRun();
    env.errors = &errors;

    std::optional<TunnelLock> holder;
    ASSERT_FALSE(holder.emplace().acquire(lockFile()));
    LogCapture log;
    EXPECT_EQ(HalvernHelper::run({"HalvernHelper", "down"}, env), HelperAnswer::ExitStatus::tunnelBusy);
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(errors.str().find("HalvernHelper: the VPN tunnel hv0 is busy"), std::string::npos)
        << errors.str();
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogCapture::Line& l) {
        return l.level == spdlog::level::err &&
               l.text.starts_with("[HalvernHelper] down refused: the VPN tunnel hv0 is busy");
    }));

    holder.reset();
    EXPECT_EQ(HalvernHelper::run({"HalvernHelper", "down"}, env), HelperAnswer::ExitStatus::success);
    EXPECT_EQ(calls, std::vector<std::string>{"down"});
}

// Standard input is the caller's to end when it likes (a terminal left waiting, a pipe never
// closed): while HalvernHelper reads it, another user's connect or disconnect must not wait.
TEST_F(TunnelLockWaitTest, UpReadsStandardInputBeforeTakingTheLock) {
    using namespace std::chrono_literals;
    // Hands out the configuration on the first read, noting whether the tunnel lock was free then.
    struct CallersInput : std::streambuf {
        std::filesystem::path lockFile;
        std::string text;
        std::optional<bool> lockFreeWhileRead;
        int_type underflow() override {
            if (lockFreeWhileRead) {
                return traits_type::eof();
            }
            lockFreeWhileRead = !TunnelLock().acquire(lockFile, 0ms);
            setg(text.data(), text.data(), text.data() + text.size());
            return traits_type::to_int_type(text.front());
        }
    };
    CallersInput input;
    input.lockFile = lockFile();
    input.text = base64Encode(appConfig()) + "\n";
    std::istream in(&input);
    HalvernHelper::Environment env = recordingRun();
    env.input = &in;

    EXPECT_EQ(HalvernHelper::run({"HalvernHelper", "up", "-"}, env), HelperAnswer::ExitStatus::success);
    ASSERT_TRUE(input.lockFreeWhileRead.has_value());
    EXPECT_TRUE(*input.lockFreeWhileRead) << "the tunnel lock was held while the caller's input was read";
    EXPECT_EQ(connected, appConfig());
}

// The statistics take no lock. A member who stops her own run between its look at the tunnel and its
// read (a freeze of her cgroup) and lets it go on once another member's tunnel is up must be told
// nothing of that tunnel: not on her output, her standard error or in her log file.
TEST(StatisticsOfOneTunnel, WhatIsReadOfATunnelThatChangedMeanwhileIsToldToNobody) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the owner record must be root's";
    }
    TempDir root;
    ::setenv("HALVERN_ROOT_PREFIX", root.path.c_str(), 1);
    const std::filesystem::path owner = root.path / "var/run/wireguard/hv0.owner";
    std::filesystem::create_directories(owner.parent_path());
    const LinkLookup absent{LinkLookup::State::absent};
    const LinkLookup callers{LinkLookup::State::present, 7};
    const LinkLookup others{LinkLookup::State::present, 8};
    // The other member's tunnel as its daemon lists it.
    const std::string othersTunnel = "b3RoZXJzIHNlcnZlciBwdWJsaWMga2V5IGhlcmUhIT0=\t1700000000\n"
                                     "b3RoZXJzIHNlcnZlciBwdWJsaWMga2V5IGhlcmUhIT0=\t4096\t8192\n";
    struct ReadingService : HVVPNService {
        std::function<void()> meanwhile;
        std::string reads;
        void fetchWireguardStatistics(const Completion& done) override {
            meanwhile();
            done(std::nullopt, reads);
        }
    };
    const struct {
        const char* name;
        std::optional<std::string> ownerBefore; // the owner record when the run looks
        LinkLookup linkBefore;
    } cases[] = {
        {"no tunnel when the run looked", std::nullopt, absent},
        {"the caller's own tunnel when the run looked, replaced by the other's", "1000\n", callers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(owner);
        if (c.ownerBefore) {
            std::ofstream(owner) << *c.ownerBefore;
        }
        LinkLookup link = c.linkBefore;
        std::ostringstream output, errors;
        HalvernHelper::Environment env;
        env.output = &output;
        env.errors = &errors;
        env.caller = 1000;
        env.becomeRoot = [] { return 0; };
        env.linkLookup = [&](const std::string&) { return link; };
        env.makeService = [&] {
            auto service = std::make_unique<ReadingService>();
            service->reads = othersTunnel;
            // The other member's up, while the caller's run is stopped.
            service->meanwhile = [&] {
                std::filesystem::remove(owner);
                std::ofstream(owner) << "1001\n";
                link = others;
            };
            return service;
        };
        LogCapture log;
        EXPECT_EQ(HalvernHelper::run({"HalvernHelper", "statistics"}, env),
                  HelperAnswer::ExitStatus::failure);
        EXPECT_EQ(output.str(), "");
        EXPECT_NE(errors.str().find("changed while its statistics were read"), std::string::npos)
            << errors.str();
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find("b3RoZXJz"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("4096"), std::string::npos) << line.text;
        }
    }
    ::unsetenv("HALVERN_ROOT_PREFIX");
}

// HalvernHelper's tunnel tasks up to wg-quick's verb, which HVVPNService runs in the helper's own
// process: the verb is scripted here, everything around it is real, with the system's paths in a
// folder of the test's.
class HelperVerbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the lock file and the configuration must be root's";
        }
        ::setenv("HALVERN_ROOT_PREFIX", root_.path.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("HALVERN_ROOT_PREFIX"); }

    // HalvernHelper run by root with `words`, its verbs ending with `status` after saying `says`.
    int helper(const Argv& words, const std::string& input = "", int status = 0,
               const std::string& says = "verb said its lines") {
        std::istringstream in(input);
        HalvernHelper::Environment env;
        env.input = &in;
        env.becomeRoot = [] { return 0; };
        env.makeService = [&] {
            auto service = std::make_unique<ScriptedVerbsService>();
            service->status = status;
            service->says = says;
            if (link_) {
                service->setLinkLookup([link = *link_](const std::string&) { return link; });
            }
            runs_ = service->runs;
            return service;
        };
        Argv args = {"HalvernHelper"};
        args.insert(args.end(), words.begin(), words.end());
        return HalvernHelper::run(args, env);
    }
    // The verbs the last run ran, and whether the configuration was there for each.
    const std::vector<Argv>& verbs() const { return runs_->verbs; }
    const std::vector<bool>& configurationThere() const { return runs_->configurationThere; }

    std::filesystem::path configFile() const { return root_.path / "etc/halvern/hv0.conf"; }
    std::filesystem::path runDir() const { return root_.path / "var/run/wireguard"; }
    void leave(const std::filesystem::path& remain) {
        std::filesystem::create_directories(remain.parent_path());
        std::ofstream(remain) << "";
    }

    TempDir root_;
    std::shared_ptr<ScriptedVerbsService::Runs> runs_;
    // What the service finds of hv0; the kernel's word when unset.
    std::optional<LinkLookup> link_;
};

TEST_F(HelperVerbsTest, UpStoresTheConfigurationFromStandardInputBeforeItsVerb) {
    const std::string config = appConfig();
    // The caller's umask decides none of the modes.
    const mode_t callerUmask = ::umask(0);
    for (const std::string& input : {base64Encode(config) + "\n", base64Encode(config)}) {
        SCOPED_TRACE(input);
        std::filesystem::remove_all(root_.path / "etc");
        LogCapture log;
        EXPECT_EQ(helper({"up", "-"}, input), HelperAnswer::ExitStatus::success);
        EXPECT_EQ(verbs(), (std::vector<Argv>{{"wg-quick", "up", configFile().string()}}));
        EXPECT_EQ(configurationThere(), std::vector<bool>{true});
        EXPECT_EQ(hv::testing::readFile(configFile()), config);
        EXPECT_EQ(hv::testing::modeOf(configFile()), 0600u);
        EXPECT_EQ(hv::testing::modeOf(configFile().parent_path()), 0700u);
        EXPECT_EQ(hv::testing::modeOf(runDir() / "hv0.owner"), 0644u);

        // Each file and folder goes into the log before it is made, all before the verb's first line;
        // success after its last.
        std::vector<std::string> order;
        for (const auto& line : log.lines()) {
            order.push_back(line.text);
        }
        auto at = [&](const std::string& text) {
            return std::find(order.begin(), order.end(), text) - order.begin();
        };
        const auto verb = at("[wg-quick] verb said its lines");
        EXPECT_LT(at("[HalvernHelper] mkdir -m 0700 " + configFile().parent_path().string()),
                  at("[HalvernHelper] write " + configFile().string()));
        EXPECT_LT(at("[HalvernHelper] write " + configFile().string()),
                  at("[HalvernHelper] write " + (runDir() / "hv0.owner").string()));
        EXPECT_LT(at("[HalvernHelper] write " + (runDir() / "hv0.owner").string()), verb);
        EXPECT_LT(verb, at("Successfully connected"));
        EXPECT_LT(at("Successfully connected"), static_cast<long>(order.size()));
        for (const auto& line : order) {
            EXPECT_EQ(line.find(kPrivate), std::string::npos) << "a private key reached the log";
        }
    }
    ::umask(callerUmask);
}

// The key and the owner record are written only for a link the run makes: over a hv0 that is there
// (root's own, started with the wg-quick program) or that cannot be looked up, `up` fails before it
// writes or runs anything; a verb that made no link takes its key and record away again.
TEST_F(HelperVerbsTest, UpWritesTheKeyAndTheOwnerOnlyForALinkItMakes) {
    const std::string rootsKey = "root's own configuration\n";
    const struct {
        const char* name;
        LinkLookup link;
        int verbStatus;
    } cases[] = {
        {"hv0 is there", {LinkLookup::State::present, 7, 0}, 0},
        {"hv0 cannot be looked up", {LinkLookup::State::unknown, 0, EMFILE}, 0},
        {"the verb made no link", {LinkLookup::State::absent, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool linkThere = !c.link.absent();
        std::filesystem::remove_all(root_.path / "etc");
        std::filesystem::remove_all(runDir());
        if (linkThere) {
            std::filesystem::create_directories(configFile().parent_path());
            std::ofstream(configFile()) << rootsKey;
        }
        link_ = c.link;
        EXPECT_EQ(helper({"up", "-"}, base64Encode(appConfig()), c.verbStatus),
                  HelperAnswer::ExitStatus::failure);
        EXPECT_EQ(verbs().size(), linkThere ? 0u : 1u);
        EXPECT_EQ(std::filesystem::exists(configFile()), linkThere);
        if (linkThere) {
            EXPECT_EQ(hv::testing::readFile(configFile()), rootsKey);
        }
        EXPECT_FALSE(std::filesystem::exists(runDir() / "hv0.owner")) << "an owner was recorded";
    }
}

// With any remain of a tunnel, `down` runs its verb, with the helper's own configuration still there
// for it (it names the interface's file); with none it runs no verb.
TEST_F(HelperVerbsTest, DownRunsItsVerbForAnyRemainWithTheHelpersOwnFile) {
    ASSERT_EQ(helper({"up", "-"}, base64Encode(appConfig())), 0);
    EXPECT_EQ(helper({"down"}), 0);
    EXPECT_EQ(verbs(), std::vector<Argv>{}) << "nothing was left to undo";
    EXPECT_FALSE(std::filesystem::exists(configFile()));

    for (const std::filesystem::path& remain :
         {runDir() / "hv0.name", runDir() / "hv0.table", root_.path / "var/lib/halvern/hv0.dns"}) {
        SCOPED_TRACE(remain.string());
        ASSERT_EQ(helper({"up", "-"}, base64Encode(appConfig())), 0);
        leave(remain);
        EXPECT_EQ(helper({"down"}), 0);
        EXPECT_EQ(verbs(), (std::vector<Argv>{{"wg-quick", "down", "hv0"}}));
        EXPECT_EQ(configurationThere(), std::vector<bool>{true});
        std::filesystem::remove(remain);
    }
}

// A verb that fails is the task's failure: status 1, the verb's words in the log's failure line, and
// no line that says it was done.
TEST_F(HelperVerbsTest, AFailedVerbFailsItsTaskWithItsWords) {
    struct Case {
        Argv words;
        std::string says;
        std::string failure;
        std::string success;
    };
    leave(runDir() / "hv0.name");
    for (const Case& c : std::vector<Case>{
             {{"up", "-"},
              "wg-quick: `hv0' already exists",
              "Halvern Helper Failed to setup connection. Reason: wg-quick up ended with status 1: "
              "wg-quick: `hv0' already exists\n",
              "Successfully connected"},
             {{"down"},
              "wg-quick: `hv0' was not brought down completely",
              "Halvern Helper Failed to disconnect. Reason: wg-quick down ended with status 1: "
              "wg-quick: `hv0' was not brought down completely\n",
              "successfully disconnected"},
             {{"dnssetup", "10.0.0.1"},
              "wg-quick: `set the resolver of hv0' failed: writing its files failed; it is left as it was",
              "Halvern Helper Failed to setup DNS server settings. Reason: wg-quick dnssetup ended with "
              "status "
              "1: wg-quick: `set the resolver of hv0' failed: writing its files failed; it is left as it "
              "was\n",
              "successfully setup DNS"},
         }) {
        SCOPED_TRACE(c.words.front());
        LogCapture log;
        EXPECT_EQ(helper(c.words, base64Encode(appConfig()), 1, c.says), HelperAnswer::ExitStatus::failure);
        EXPECT_EQ(verbs().size(), 1u);
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogCapture::Line& l) {
            return l.level == spdlog::level::err && l.text == c.failure;
        }));
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                                 [&](const LogCapture::Line& l) { return l.text == c.success; }));
    }
}

// What `body` gives when run in a child process of its own (whose ids and environment it may change).
std::string inChild(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) {
        return "no pipe";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        const std::string text = body();
        const bool written = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

// A verb run in HalvernHelper's process finds it as the program would have found itself: root's ids,
// else it does nothing; nor does it when the helper's files are moved away from the machine it would
// act on. What it says is its result and goes into the log.
TEST(InProcessWgQuickTest, AVerbNeedsRootsIdsAndTheMachinesOwnFilesOrIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root's ids";
    }
    struct Case {
        const char* why;
        uid_t realUid; // 0, or the caller's: a setuid helper that never made itself root
        std::string says;
        const char* rootPrefix = nullptr;
    };
    for (const Case& c : std::vector<Case>{
             {"refused by its own checks", 0, "wg-quick: not an IP address"},
             {"the caller's real uid", 65534,
              "wg-quick: not root: HalvernHelper must hold root's user and group ids for wg-quick dnssetup "
              "not-an-ip"},
             // A test's root for the helper's files; the verb would act on the machine's own.
             {"a moved root", 0,
              "wg-quick: HALVERN_ROOT_PREFIX moves HalvernHelper's files but not the machine: wg-quick "
              "dnssetup "
              "not-an-ip refused",
              "/tmp/hv-moved-root"},
         }) {
        SCOPED_TRACE(c.why);
        const std::string seen = inChild([&] {
            if (c.rootPrefix) {
                ::setenv("HALVERN_ROOT_PREFIX", c.rootPrefix, 1);
            }
            if (::setresuid(c.realUid, 0, 0) != 0) {
                return std::string("setresuid failed");
            }
            LogCapture log;
            const TunnelVerbRun run = InProcessWgQuick("wg-quick").dnssetup("not-an-ip");
            std::string text = "status " + std::to_string(run.result.exitStatus()) + "\n" + run.output;
            for (const auto& line : log.lines()) {
                text += "log " + line.text + "\n";
            }
            return text;
        });
        EXPECT_EQ(seen, "status 1\n" + c.says + "\nlog [wg-quick] " + c.says + "\n");
    }
}

// What the caller's session set of its own process goes at the helper's entry, before any thread:
// its environment (a process run without raised privileges keeps the folders Paths trusts), its
// limits, its priority and OOM score, and the stack size its threads would get from RLIMIT_STACK.
TEST(CallerStateResetTest, TheCallersEnvironmentLimitsAndPriorityGoAtEntry) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root's rights to lift limits";
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard output is what survives the reset's closing of every other descriptor.
        ::dup2(out[1], STDOUT_FILENO);
        ::clearenv();
        ::setenv("HV_CALLER_SECRET", "must-not-stay", 1);
        ::setenv("LD_PRELOAD", "/tmp/hostile.so", 1);
        ::setenv("HALVERN_ROOT_PREFIX", "/tmp/hv-test-root", 1);
        const rlimit small{1, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CPU, &small);
        const rlimit stack{64 * 1024, RLIM_INFINITY};
        ::setrlimit(RLIMIT_STACK, &stack);
        ::setpriority(PRIO_PROCESS, 0, 15);
        std::ofstream("/proc/self/oom_score_adj") << "1000";
        const auto outcome = CallerStateReset::apply();
        std::string text = outcome.failure.value_or("reset") + "\n";
        for (char** entry = environ; entry && *entry; ++entry) {
            text += std::string("env ") + *entry + "\n";
        }
        rlimit cpu{}, stackNow{};
        ::getrlimit(RLIMIT_CPU, &cpu);
        ::getrlimit(RLIMIT_STACK, &stackNow);
        pthread_attr_t threads;
        std::size_t threadStack = 0;
        ::pthread_getattr_default_np(&threads);
        ::pthread_attr_getstacksize(&threads, &threadStack);
        text += "cpu " + std::string(cpu.rlim_cur == RLIM_INFINITY ? "unlimited" : "limited") + "\nstack " +
                std::to_string(stackNow.rlim_cur) + "\nthread stack " + std::to_string(threadStack) +
                "\nnice " + std::to_string(::getpriority(PRIO_PROCESS, 0)) + "\noom_score_adj " +
                hv::testing::readFile("/proc/self/oom_score_adj");
        const bool written =
            ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(seen, "reset\n"
                    "env PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                    "env HALVERN_ROOT_PREFIX=/tmp/hv-test-root\n"
                    "cpu unlimited\n"
                    "stack 8388608\n"
                    "thread stack 8388608\n"
                    "nice 0\n"
                    "oom_score_adj 0\n");
}

// The wg-quick stand-in checks its words before anything runs or changes.
TEST(WgQuickStandInTest, RefusesUncheckedWordsBeforeDoingAnything) {
    const std::string standIn = std::string(HALVERN_BINARY_DIR) + "/libexec/halvern/wg-quick";
    const std::string canary = ::testing::TempDir() + "hv-stand-in-canary";
    const std::string resolver = hv::testing::readFile("/etc/resolv.conf");
    for (const Argv& words : std::vector<Argv>{
             {"dnssetup", "1.1.1.1;touch " + canary},
             {"dnssetup", "$(touch " + canary + ")"},
             {"dnssetup", "../../etc"},
             {"dnssetup", "256.1.1.1"},
             {"dnssetup", "01.1.1.1"},
             {"dnssetup", "-h"},
             {"dnssetup", ""},
             {"dnssetup"},
             {"dnssetup", "1.1.1.1", "extra"},
             {"up", "/tmp/x;touch " + canary + ".conf"},
             {"up", "relative.conf"},
             {"up", "/nonexistent-hv/hv0.conf"},
             {"up", "/etc/wireguard/hv0.conf", "extra"},
             {"down", "../hv0"},
             {"down", "hv0;touch " + canary},
         }) {
        Argv argv = {standIn};
        argv.insert(argv.end(), words.begin(), words.end());
        HVShellOptions options;
        options.cleanEnvironment = true;
        options.path = "/usr/bin:/bin";
        auto result = HVShellExecuter::run(argv, options);
        EXPECT_EQ(result.exitStatus, 1) << HVShellExecuter::describe(words) << ": " << result.output;
        EXPECT_NE(result.output.find("wg-quick: "), std::string::npos) << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(canary));
    EXPECT_EQ(hv::testing::readFile("/etc/resolv.conf"), resolver);
    EXPECT_FALSE(std::filesystem::exists("/var/lib/halvern/hv0.dns"));
}

} // namespace

namespace {

// The helper's log file is made with the real user's identity even though the process is root.
TEST(RealUserFileSinkTest, FilesAreMadeAsTheGivenUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    char pattern[] = "/tmp/hv-sink-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::filesystem::path own = dir / "own";
    const std::filesystem::path rootOnly = dir / "root-only";
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(rootOnly);
    ASSERT_EQ(::chown(own.c_str(), nobody, nogroup), 0);
    ::chmod(dir.c_str(), 0755);
    ::chmod(rootOnly.c_str(), 0755);

    auto write = [&](const std::filesystem::path& folder) {
        RollingFileSink::Options options;
        options.folder = folder / "Logs";
        options.filePrefix = "test";
        RealUserFileSink sink(std::make_shared<RollingFileSink>(options), nobody, nogroup);
        sink.log(spdlog::details::log_msg(spdlog::source_loc{}, "", spdlog::level::err, "a line"));
        sink.flush();
    };
    write(own);
    write(rootOnly);

    // In the user's own folder the folder and file are the user's.
    ASSERT_TRUE(std::filesystem::exists(own / "Logs"));
    struct stat st {};
    ASSERT_EQ(::stat((own / "Logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    auto files = std::filesystem::directory_iterator(own / "Logs");
    ASSERT_NE(files, std::filesystem::directory_iterator());
    ASSERT_EQ(::stat(files->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nogroup);
    // Where the user may not write, neither may the sink: root's rights are not lent out.
    EXPECT_FALSE(std::filesystem::exists(rootOnly / "Logs"));
    // And the thread got its own identity back.
    EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);

    std::filesystem::remove_all(dir);
}

} // namespace
