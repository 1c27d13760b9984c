// The real bridge against the built HalvernHelper with a recording fake `wg` tool. The test runs as
// root but HalvernHelper is not setuid here, so HALVERN_ROOT_PREFIX moves its system paths, the
// system's program folders among them, into a temporary folder. HalvernHelper builds and undoes the tunnel
// itself, on the machine it runs on: a recording stand-in takes every task that would get that far
// (HelperVerbsTest and the end-to-end tests take HalvernHelper's side of them) and hands the rest to the real
// one.
#include "vpn/HVVPNHelper.h"

#include "LogCapture.h"
#include "QtTestSupport.h"
#include "TestFiles.h"
#include "TunnelTestConfig.h"
#include "VpnFakes.h"
#include "tools/kit/HelperAccess.h"
#include "vpn/HVKeyStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::kPrivate;
using testing::kPublic;
using testing::readFile;
using testing::writeFile;

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "hv_vpn_bridge_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "HalvernHelper must be able to become root";
        }
        fs::create_directories(dir.path / "libexec");
        fs::create_directories(dir.path / "root/usr/bin");
        fs::create_directories(scripts);
        fs::copy_file(HALVERN_HELPER_PATH, dir.path / "libexec/HalvernHelper.real");
        // HalvernHelper takes its tools from the system's folders only, never from beside itself.
        writeTool("wg", "case \"$1\" in\n"
                        "genkey) echo '" +
                            kPrivate +
                            "' ;;\n"
                            "pubkey) echo '" +
                            kPublic +
                            "' ;;\n"
                            "show) case \"$3\" in\n"
                            "      latest-handshakes) printf 'PEER=\\t1700000000\\n' ;;\n"
                            "      transfer) printf 'PEER=\\t100\\t200\\n' ;;\n"
                            "      esac ;;\n"
                            "esac");
        // Only words refused before any step reach the real HalvernHelper: a dnssetup of something no
        // address is made of.
        writeTool("HalvernHelper", "case \"$1\" in\n"
                                   "up) base64 -d > '" +
                                       (dir.path / "up-config").string() +
                                       "'; exit 0 ;;\n"
                                       "down) exit 0 ;;\n"
                                       "dnssetup) case \"$2\" in *[!0-9a-fA-F.:]*) ;; *) exit 0 ;; esac ;;\n"
                                       "esac\n"
                                       "exec \"$0.real\" \"$@\"");
        ::setenv("HALVERN_ROOT_PREFIX", (dir.path / "root").c_str(), 1);
    }
    void TearDown() override {
        // Nothing may still run against this test's folder.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        ::unsetenv("HALVERN_ROOT_PREFIX");
    }

    void writeTool(const std::string& name, const std::string& body) {
        testing::writeScript(dir.path / (name == "wg" ? "root/usr/bin" : "libexec") / name,
                             "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; "
                             "done; echo; } >> '" +
                                 (dir.path / "record").string() + "'\n" + body);
    }
    void writeScript(const std::string& name, const std::string& body,
                     fs::perms perms = fs::perms::owner_all) {
        writeFile(scripts / name, "#!/bin/bash\n" + body + "\n", perms);
    }

    struct Answer {
        std::optional<HVError> error;
        std::string output;
        bool onMainThread = false;
    };
    // Runs one operation and waits (spinning the main loop) for its answer.
    Answer await(const std::function<void(HVVPNHelper::Completion)>& operation) {
        std::optional<Answer> answer;
        operation([&](const std::optional<HVError>& error, const std::string& output) {
            answer =
                Answer{error, output, QThread::currentThread() == QCoreApplication::instance()->thread()};
        });
        QElapsedTimer timer;
        timer.start();
        while (!answer && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Answer{});
    }

    TempDir dir;
    fs::path scripts = dir.path / "support";
    test::RecordingCrashReporter reporter;
    HVVPNHelper bridge{reporter, dir.path / "libexec/HalvernHelper", scripts / "reset_ipv6.sh"};
};

TEST_F(Bridge, RunsEachTaskWithAnArgumentVectorAndAnswersOnTheMainThread) {
    const std::string config = "[Interface]\nPrivateKey = " + kPrivate +
                               "\nAddress = 10.0.15.110/32\n\n[Peer]\nPublicKey = " + kPublic +
                               "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 198.51.100.7:51820\n";
    auto up = await([&](auto done) { bridge.connect(config, done); });
    EXPECT_EQ(up.error, std::nullopt);
    EXPECT_TRUE(up.onMainThread);
    // The configuration went in on standard input, unchanged.
    EXPECT_EQ(readFile(dir.path / "up-config"), config);
    EXPECT_EQ(readFile(dir.path / "record").find(kPrivate), std::string::npos);

    fs::create_directories(dir.path / "root/var/run/wireguard");
    std::ofstream(dir.path / "root/var/run/wireguard/hv0.name") << "hv0\n";
    auto stats = await([&](auto done) { bridge.fetchWireguardTunnelInfo(done); });
    EXPECT_EQ(stats.output, "{\"handshake_timestamp\": 1700000000, \"rx_bytes\": 100, \"tx_bytes\": 200}\n");

    LogCapture log;
    auto keys = await([&](auto done) { bridge.generatePublicPrivateKey(done); });
    // The answer is the key pair: the log may show its size, never the private key.
    bool sized = false;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(kPrivate), std::string::npos) << line.text;
        sized = sized || line.text.starts_with("[VPNHelper] Got result of ");
    }
    EXPECT_TRUE(sized);
    const auto parsed = HVKeyStore::parseGenkeyOutput(keys.output);
    ASSERT_TRUE(parsed.has_value()) << keys.output;
    EXPECT_EQ(parsed->privateKey, kPrivate);
    EXPECT_EQ(parsed->publicKey, kPublic);

    // A value with shell syntax is one argument; HalvernHelper refuses it (an error: the resolver is
    // not the tunnel's), nothing runs it.
    auto dns = await(
        [&](auto done) { bridge.setupDNSServer("1.1.1.1;touch " + (dir.path / "canary").string(), done); });
    ASSERT_TRUE(dns.error);
    EXPECT_EQ(dns.error->code, HelperAnswer::failedStepCode);
    EXPECT_FALSE(fs::exists(dir.path / "canary"));
    await([&](auto done) { bridge.setupDNSServer("10.64.0.1", done); });
    EXPECT_NE(readFile(dir.path / "record").find("HalvernHelper [dnssetup] [10.64.0.1]"), std::string::npos);
    EXPECT_TRUE(reporter.errors.empty());
}

TEST_F(Bridge, DisconnectRunsAndDeletesOnlyAPrivateRestoreScript) {
    // A DNS reset script is nothing of this system's (the resolver comes back with "down"): one
    // left by anyone is never run.
    writeScript("reset_dns.sh", "echo dns >> '" + (dir.path / "ran").string() + "'");
    writeScript("reset_ipv6.sh", "echo ipv6 >> '" + (dir.path / "ran").string() + "'; exit 3");
    // A tunnel's table record is left, so there is a "down" for HalvernHelper to run.
    writeFile(dir.path / "root/var/run/wireguard/hv0.table", "51820 4\n");
    auto down = await([&](auto done) { bridge.disconnect(done); });
    EXPECT_EQ(down.error, std::nullopt);
    EXPECT_NE(readFile(dir.path / "record").find("HalvernHelper [down]"), std::string::npos);
    EXPECT_EQ(readFile(dir.path / "ran"), "ipv6\n");
    EXPECT_FALSE(fs::exists(scripts / "reset_ipv6.sh")); // deleted although it failed

    // A script others may write is neither run nor deleted.
    writeScript("reset_ipv6.sh", "echo unsafe >> '" + (dir.path / "ran").string() + "'",
                fs::perms::owner_all | fs::perms::others_write);
    await([&](auto done) { bridge.disconnect(done); });
    bridge.resetDNS();
    bridge.waitForTasks();
    EXPECT_EQ(readFile(dir.path / "ran"), "ipv6\n");
    EXPECT_TRUE(fs::exists(scripts / "reset_ipv6.sh"));

    // Absent: just "down".
    fs::remove(scripts / "reset_ipv6.sh");
    await([&](auto done) { bridge.disconnect(done); });
    EXPECT_EQ(readFile(dir.path / "ran"), "ipv6\n");
    EXPECT_TRUE(fs::exists(scripts / "reset_dns.sh"));
}

TEST_F(Bridge, TheDownBeforeAnUpStartsHalvernHelperOnlyForWhatATunnelLeft) {
    struct Case {
        const char* left;        // under the root prefix; empty: nothing
        bool regularFile = true; // false: the folder that should hold it is a file
        bool helperRuns;
    };
    const Case cases[] = {
        {"", true, false},
        {"var/run/wireguard/hv0.name", true, true},
        {"var/run/wireguard/hv0.table", true, true},
        {"var/lib/halvern/hv0.dns", true, true},
        // A place that cannot be looked at may hold anything: only HalvernHelper can tell.
        {"var/lib/halvern/hv0.dns", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("left: ") + (*c.left ? c.left : "nothing"));
        fs::remove_all(dir.path / "root");
        fs::remove(dir.path / "record");
        fs::remove(dir.path / "ran");
        if (*c.left) {
            const fs::path left = dir.path / "root" / c.left;
            writeFile(c.regularFile ? left : left.parent_path(), "51820 4\n");
        }
        // The restore script runs either way: the up captures the IPv6 settings after it.
        writeScript("reset_ipv6.sh", "echo ipv6 >> '" + (dir.path / "ran").string() + "'");
        LogCapture log;
        auto down = await([&](auto done) { bridge.disconnectBeforeUp(done); });
        EXPECT_EQ(down.error, std::nullopt);
        bool started = false;
        for (const auto& line : log.lines()) {
            started = started || (line.text.starts_with("[VPNHelper] executeHelper") &&
                                  line.text.find("[\"down\"]") != std::string::npos);
        }
        EXPECT_EQ(started, c.helperRuns);
        EXPECT_EQ(readFile(dir.path / "record").find("HalvernHelper [down]") != std::string::npos,
                  c.helperRuns);
        EXPECT_EQ(readFile(dir.path / "ran"), "ipv6\n");
    }
}

TEST_F(Bridge, MissingHelperFailsEveryTaskButStillRunsTheScripts) {
    HVVPNHelper missing{reporter, dir.path / "nowhere/HalvernHelper", scripts / "reset_ipv6.sh"};
    writeScript("reset_ipv6.sh", "echo ipv6 >> '" + (dir.path / "ran").string() + "'");
    const std::vector<std::function<void(HVVPNHelper::Completion)>> operations{
        [&](auto done) { missing.connect("config", done); },
        [&](auto done) { missing.disconnect(done); },
        [&](auto done) { missing.fetchWireguardTunnelInfo(done); },
        [&](auto done) { missing.generatePublicPrivateKey(done); },
        [&](auto done) { missing.setupDNSServer("10.0.0.1", done); },
    };
    for (const auto& operation : operations) {
        const auto answer = await(operation);
        ASSERT_TRUE(answer.error.has_value());
        EXPECT_EQ(answer.error->code, -10013);
        EXPECT_EQ(answer.output, HelperAccess::message(HelperAccess::Problem::missing));
    }
    EXPECT_EQ(readFile(dir.path / "ran"), "ipv6\n");
    EXPECT_FALSE(fs::exists(scripts / "reset_ipv6.sh"));
    ASSERT_EQ(reporter.errors.size(), operations.size());
    EXPECT_EQ(reporter.errors[0].domain, "HVVPNHelper");
    EXPECT_EQ(reporter.errors[0].code, 1010);

    // A helper that exists but cannot be started: -10014.
    std::ofstream(dir.path / "libexec/broken") << "not a program";
    HVVPNHelper broken{reporter, dir.path / "libexec/broken"};
    const auto answer = await([&](auto done) { broken.fetchWireguardTunnelInfo(done); });
    ASSERT_TRUE(answer.error.has_value());
    EXPECT_EQ(answer.error->code, -10014);
    EXPECT_TRUE(answer.output.starts_with("HalvernHelper failed to perform tunnel operation: "));
    EXPECT_EQ(reporter.errors.back().code, 1009);
}

// HalvernHelper is root: its user cannot stop a run that hangs. Such a run holds up neither the tasks
// asked for after it (each run answers at its deadline) nor the bridge's end, which leaves what still
// runs to finish by itself, answering nobody, and starts nothing that was still waiting.
TEST_F(Bridge, AHungHelperHoldsUpNeitherTheQueueNorTheEnd) {
    const fs::path gate = dir.path / "gate";
    std::ofstream{gate};
    writeTool("stuck", "cat > /dev/null; while [ -e '" + gate.string() + "' ]; do sleep 0.05; done; touch '" +
                           (dir.path / "ended-").string() + "'\"$1\"");
    HelperRunner::Deadlines deadlines;
    deadlines.up = deadlines.down = deadlines.statistics = std::chrono::milliseconds(300);
    auto stuck = std::make_unique<HVVPNHelper>(reporter, HelperRunner(dir.path / "libexec/stuck", deadlines),
                                               scripts / "reset_ipv6.sh");
    writeScript("reset_ipv6.sh", "echo ipv6 >> '" + (dir.path / "ran").string() + "'");

    auto up = await([&](auto done) { stuck->connect("[Interface]\n", done); });
    ASSERT_TRUE(up.error.has_value());
    EXPECT_EQ(up.error->code, HelperAnswer::timedOutCode);
    EXPECT_TRUE(up.onMainThread);
    // The "down" after it runs, and the restore script after that.
    auto down = await([&](auto done) { stuck->disconnect(done); });
    ASSERT_TRUE(down.error.has_value());
    EXPECT_EQ(down.error->code, HelperAnswer::timedOutCode);
    EXPECT_EQ(readFile(dir.path / "ran"), "ipv6\n");

    // The end with a run under way on each queue, each far from its deadline, and a task waiting.
    deadlines.down = deadlines.statistics = std::chrono::minutes(1);
    stuck = std::make_unique<HVVPNHelper>(reporter, HelperRunner(dir.path / "libexec/stuck", deadlines),
                                          scripts / "reset_ipv6.sh");
    bool answered = false;
    const auto answer = [&](const auto&, const auto&) { answered = true; };
    stuck->disconnect(answer);
    stuck->fetchWireguardTunnelInfo(answer);
    stuck->setupDNSServer("10.64.0.1", answer);
    ASSERT_TRUE(testing::spinUntil([&] {
        const std::string record = readFile(dir.path / "record");
        return record.find("stuck [down]") != std::string::npos &&
               record.find("stuck [statistics]") != std::string::npos;
    }));
    QElapsedTimer ending;
    ending.start();
    stuck.reset();
    EXPECT_LT(ending.elapsed(), std::chrono::milliseconds(HVVPNHelper::endWait).count() + 500);

    // Let go, not stopped: they finish once the helper does.
    fs::remove(gate);
    EXPECT_TRUE(testing::spinUntil(
        [&] { return fs::exists(dir.path / "ended-down") && fs::exists(dir.path / "ended-statistics"); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_EQ(readFile(dir.path / "record").find("dnssetup"), std::string::npos) << "started at the end";
}

} // namespace
} // namespace hv
