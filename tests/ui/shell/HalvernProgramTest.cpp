// The Halvern program itself, started offscreen with a private home whose settings point at
// halvern-service: with a sign-in token stored by an earlier run it signs in and reaches the signed-in
// screens; without one it shows the login screens.
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "api/HVApiController.h"
#include "api/HVConfig.h"
#include "api/HVGraphQLServer.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFile.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::spinUntil;

class HalvernProgramTest : public testing::ServiceTestSuite {
protected:
    void SetUp() override {
        SettingsStore settings(home.path / ".config" / "Halvern" / "settings.json");
        settings.set(HVGraphQLServer::kProductionHostKey, "127.0.0.1:" + std::to_string(service_->port()));
        settings.set(HVApiController::kTrustedCAFileKey, service_->caFile());
    }
    void TearDown() override {
        service_->clearFaults();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        EXPECT_FALSE(fs::exists(home.path / "Library")); // a Linux home keeps its XDG folders only
        if (HasFailure())
            std::cerr << "Halvern's log:\n"
                      << log() << "\nits output:\n"
                      << program.readAllStandardError().toStdString() << "\n";
    }
    using Environment = std::vector<std::pair<QString, QString>>;
    void start(const Environment& extra = {}) { launch(program, extra); }
    void launch(QProcess& process, const Environment& extra) {
        QProcessEnvironment env;
        for (const auto& [name, value] : extra)
            env.insert(name, value);
        env.insert("HOME", QString::fromStdString(home.path.string()));
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // No session bus: the secrets are the private files this test wrote.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QString::fromStdString(home.path.string()));
        process.start(QStringLiteral(HALVERN_BINARY_DIR "/bin/Halvern"), {});
        ASSERT_TRUE(process.waitForStarted());
    }
    // Everything Halvern has logged so far.
    std::string log() const {
        return testing::readFolder(home.path / ".local" / "state" / "Halvern" / "logs" / "Halvern");
    }
    std::size_t occurrences(const std::string& line) const {
        std::size_t n = 0;
        const std::string text = log();
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    bool logged(const std::string& line) {
        return spinUntil([&] {
                   return log().find(line) != std::string::npos || program.state() == QProcess::NotRunning;
               }) &&
               log().find(line) != std::string::npos;
    }

    TempDir home;
    QProcess program;
};

TEST_F(HalvernProgramTest, AStoredTokenSignsInAtLaunch) {
    service_->clearRequests();
    SecretStoreFile secrets(home.path / ".local" / "share" / "Halvern" / "secrets");
    ASSERT_TRUE(secrets.set(HVConfig::kAuthTokenKey, service_->signIn("ada@example.org")));
    start();
    ASSERT_TRUE(logged("App state changed to app"));
    EXPECT_FALSE(service_->requests("servers").empty());
    EXPECT_FALSE(service_->requests("profile").empty());
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The catalogue is fetched at every start: an answer nested 200,000 deep (about 400 kB) ended the
// signed-in program on its stack a second after each start. It is a malformed answer like any other.
TEST_F(HalvernProgramTest, ACatalogueNestedTooDeeplyIsAnErrorNotACrash) {
    SecretStoreFile secrets(home.path / ".local" / "share" / "Halvern" / "secrets");
    ASSERT_TRUE(secrets.set(HVConfig::kAuthTokenKey, service_->signIn("ada@example.org")));
    const std::string nested(200000, '[');
    const std::string closed(200000, ']');
    service_->scriptFault(
        "servers", {{"kind", "body"}, {"body", "{\"data\":{\"servers\":" + nested + closed + "}}"}}, 100);
    start();
    ASSERT_TRUE(logged("nested deeper than")) << "the answer was not refused";
    EXPECT_TRUE(logged("App state changed to app"));
    // Refused as malformed, so asked again as such an answer is.
    EXPECT_TRUE(spinUntil([&] { return service_->requests("servers").size() >= 3; }));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(HalvernProgramTest, WithoutATokenTheLoginScreensShow) {
    start();
    ASSERT_TRUE(logged("App state changed to login"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(HalvernProgramTest, ASecondLaunchShowsTheFirstOnesWindowAndEnds) {
    start();
    ASSERT_TRUE(logged("App state changed to login"));
    QProcess second;
    second.setProcessEnvironment(program.processEnvironment());
    second.start(program.program(), {});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(logged("a later launch asked for the window"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The same user launches Halvern again from another environment: a shell of `su -`, ssh or cron has
// no XDG_RUNTIME_DIR, the desktop has one. The second launch finds the first and ends, and never
// takes the first one's tunnel for one left behind.
TEST_F(HalvernProgramTest, ASecondLaunchFindsTheFirstWhateverItsEnvironment) {
    const struct {
        const char* name;
        bool firstHasRuntimeFolder, secondHasRuntimeFolder;
    } cases[] = {{"from the desktop, then from su -", true, false},
                 {"from ssh, then from the desktop", false, true},
                 {"from cron, then from ssh", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runtime, root, tools;
        const fs::path record = tools.path / "ran";
        std::ofstream(tools.path / "HalvernDNSHelper")
            << "#!/bin/sh\necho cleaned >> '" << record.string() << "'\n";
        fs::permissions(tools.path / "HalvernDNSHelper", fs::perms::owner_all);
        const Environment common = {{"HALVERN_ROOT_PREFIX", QString::fromStdString(root.path.string())},
                                    {"HALVERN_LIBEXEC_DIR", QString::fromStdString(tools.path.string())}};
        auto environment = [&](bool withRuntimeFolder) {
            Environment env = common;
            if (withRuntimeFolder)
                env.emplace_back("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path.string()));
            return env;
        };
        // The log keeps the runs before this one.
        const std::size_t shown = occurrences("App state changed to login");
        const std::size_t asked = occurrences("a later launch asked for the window");

        start(environment(c.firstHasRuntimeFolder));
        ASSERT_TRUE(spinUntil([&] { return occurrences("App state changed to login") > shown; }));
        // The first one's tunnel, as its connect leaves it.
        const fs::path runFile = root.path / "var/run/wireguard/hv0.name";
        fs::create_directories(runFile.parent_path());
        std::ofstream(runFile) << "hv0\n";

        QProcess second;
        launch(second, environment(c.secondHasRuntimeFolder));
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(spinUntil([&] { return occurrences("a later launch asked for the window") > asked; }))
            << "the first one was not asked for its window";
        EXPECT_EQ(program.state(), QProcess::Running);
        EXPECT_FALSE(fs::exists(record)) << "the second launch cleaned up the first one's tunnel";
        EXPECT_TRUE(fs::exists(runFile));

        program.terminate();
        ASSERT_TRUE(program.waitForFinished(30000));
    }
}

// A shutdown, Ctrl-C or a closed terminal end the program through its quit road: it exits by itself
// instead of being killed by the signal.
TEST_F(HalvernProgramTest, TerminatingSignalsEndTheProgramThroughItsQuit) {
    auto count = [&] { return occurrences("App state changed to login"); };
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        const std::size_t before = count();
        start();
        // This run's own line: the log keeps the runs before it.
        ASSERT_TRUE(spinUntil([&] { return count() > before; }));
        ::kill(static_cast<pid_t>(program.processId()), number);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
}

// An instance killed while a tunnel was up leaves its lock, its socket and the tunnel's run file:
// the next start is not blocked, and has HalvernDNSHelper clean up before the coordinator reads the
// tunnel's state.
TEST_F(HalvernProgramTest, AStartAfterACrashWithATunnelUpCleansUpFirst) {
    TempDir root, tools;
    const fs::path runFile = root.path / "var/run/wireguard/hv0.name";
    fs::create_directories(runFile.parent_path());
    std::ofstream(runFile) << "hv0\n";
    const fs::path record = tools.path / "ran";
    std::ofstream(tools.path / "HalvernDNSHelper")
        << "#!/bin/sh\necho cleaned >> '" << record.string() << "'\nrm -f '" << runFile.string() << "'\n";
    fs::permissions(tools.path / "HalvernDNSHelper", fs::perms::owner_all);

    // What the killed instance left: its socket's file, nobody listening, and a lock of a process
    // that is gone.
    const fs::path instance = home.path / ".local/share/Halvern/instance";
    fs::create_directories(instance.parent_path());
    const pid_t holder = ::fork();
    if (holder == 0) {
        QLockFile lock(QString::fromStdString(instance.string()) + ".lock");
        lock.lock();
        ::_exit(0); // as a killed process: the lock is never released
    }
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(fs::exists(instance.string() + ".lock"));
    std::ofstream(instance) << "";

    start({{"HALVERN_ROOT_PREFIX", QString::fromStdString(root.path.string())},
           {"HALVERN_LIBEXEC_DIR", QString::fromStdString(tools.path.string())}});
    ASSERT_TRUE(logged("App state changed to login"));
    EXPECT_EQ(program.state(), QProcess::Running);
    std::ifstream in(record);
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == "cleaned") << "HalvernDNSHelper did not run";
    EXPECT_FALSE(fs::exists(runFile));
    EXPECT_EQ(log().find("left behind by an earlier run"), std::string::npos)
        << "the coordinator saw the tunnel before the clean-up";
}

} // namespace
} // namespace hv
