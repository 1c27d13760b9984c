// The Halvern program itself, started offscreen with a private home whose settings point at
// halvern-service: with a sign-in token stored by an earlier run it signs in and reaches the signed-in
// screens; without one it shows the login screens.
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "api/HVApiController.h"
#include "api/HVConfig.h"
#include "api/HVGraphQLServer.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFile.h"

#include <QDir>
#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (HasFailure())
            std::cerr << "Halvern's log:\n"
                      << log() << "\nits output:\n"
                      << program.readAllStandardError().toStdString() << "\n";
    }
    void start() {
        QProcessEnvironment env;
        env.insert("HOME", QString::fromStdString(home.path.string()));
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // No session bus: the secrets are the private files this test wrote.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(home.path.string()));
        program.start(QStringLiteral(HALVERN_BINARY_DIR "/bin/Halvern"), {});
        ASSERT_TRUE(program.waitForStarted());
    }
    // Everything Halvern has logged so far.
    std::string log() const {
        std::string text;
        const fs::path folder = home.path / "Library" / "Logs" / "Halvern";
        if (!fs::exists(folder))
            return text;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            text += buffer.str();
        }
        return text;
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

} // namespace
} // namespace hv
