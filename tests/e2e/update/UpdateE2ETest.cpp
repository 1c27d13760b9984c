// An installed user's update, as that user meets it: a member of the helper's group (no root) runs
// the application in the client's namespaces, connects, and takes the update halvern-service offers.
// The application starts the user's own HalvernUpdater, which trusts the CA the application is
// configured with, downloads this tree's Debian package, verifies it and hands it to the desktop's
// opener (a recording stand-in first on PATH); then Halvern quits the way the tray's Quit does, and
// the process ends only after the tunnel is down.
#include "ClientNamespaceTest.h"
#include "DesktopStart.h"
#include "InstalledTools.h"
#include "common/Sha256.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace hv::e2e {
namespace {

// A user who is no root, and the group HalvernHelper is installed for (the package's "halvern").
constexpr uid_t kUser = 64125;
constexpr gid_t kGroup = 64125;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// This tree's Debian package at the version the service offers (the package_make test makes it).
fs::path builtPackage() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(HALVERN_BINARY_DIR "/packages", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("halvern_1.2.0") && name.ends_with(".deb"))
            return entry.path();
    }
    return {};
}

class UpdateE2E : public ClientNamespaceTest {
protected:
    void SetUp() override {
        ClientNamespaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "setpriv unavailable";
        ASSERT_FALSE(builtPackage().empty()) << "no halvern_1.2.0 package in " HALVERN_BINARY_DIR "/packages";

        tools.make(kGroup, net.caFile());
        ASSERT_FALSE(HasFatalFailure());
        const fs::path dir = tools.folder();
        const auto open = InstalledTools::kOpen;

        // The desktop's opener, first on the user's PATH: it records what it was given.
        fs::create_directories(dir / "bin");
        fs::permissions(dir / "bin", open);
        std::ofstream(dir / "bin/xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened().string() << "'\n";
        fs::permissions(dir / "bin/xdg-open", open);
        // The home belongs to the user, inside a folder the user may pass through.
        fs::permissions(net.folder(), open);
        ASSERT_EQ(::chown(home.c_str(), kUser, kGroup), 0);
    }
    // A failure explains itself: what the updater did, and what the application's end of the link
    // saw of it (its lines are lost in the tail of a busy driver log).
    void TearDown() override {
        if (HasFailure() && !home.empty()) {
            std::string linkLines;
            std::istringstream driverLog(testing::readFile(log));
            for (std::string line; std::getline(driverLog, line);)
                if (line.find("[CLI]") != std::string::npos)
                    linkLines += line + "\n";
            std::cerr << "HalvernUpdater's log:\n"
                      << testing::readFolder(home / ".local/state/Halvern/logs/HalvernUpdater")
                      << "the update link's lines of the driver log:\n"
                      << linkLines;
        }
        ClientNamespaceTest::TearDown();
    }
    fs::path libexec() const { return tools.libexec(); }
    fs::path opened() const { return home / "opened.txt"; }

    // On an X display (Xvfb), as the user's desktop shows it: the window system places, stacks and
    // activates the main window and its sheets, which an offscreen run never does.
    void startDesktop() {
        std::string failure;
        const auto ready =
            startDesktopSession(session, keeper, home, net.folder() / "desktop-session.log", {}, failure);
        ASSERT_TRUE(ready) << failure;
        display = (*ready)["display"].get<std::string>();
    }
    void startApp() {
        driver = std::make_unique<ConnectDriverProcess>();
        driver->setProgram(GUI_DRIVER_PATH);
        driver->runAs(kUser, kGroup, libexec());
        driver->addEnvironment("PATH=" + (tools.folder() / "bin").string() +
                               ":/usr/sbin:/usr/bin:/sbin:/bin");
        if (!display.empty()) {
            driver->addEnvironment("QT_QPA_PLATFORM=xcb");
            driver->addEnvironment("DISPLAY=" + display);
        }
        log = net.folder() / "driver-update.log";
        std::string failure;
        ASSERT_TRUE(driver->start(keeper, home, net.graphqlUrl(), tools.caFile().string(), log, failure))
            << failure;
    }
    // Sends a command and waits for the driver's answer to it.
    bool run(const std::string& command, std::chrono::seconds bound = 200s) {
        driver->send(command);
        const auto answer = driver->waitFor(
            [&](const json& e) {
                return e.value("event", "") == "done" && e.value("command", "") == command;
            },
            bound);
        EXPECT_TRUE(answer && (*answer)["ok"].get<bool>())
            << command << ": " << (answer ? answer->dump() : "");
        return answer && (*answer)["ok"].get<bool>();
    }
    std::optional<json> alert(const std::string& title, std::chrono::seconds bound = 120s) {
        return driver->waitFor(
            [&](const json& e) { return e.value("event", "") == "alert" && e["title"] == title; }, bound);
    }

    InstalledTools tools;
    ConnectDriverProcess session;
    std::string display;
};

TEST_F(UpdateE2E, AnInstalledUserUpdatesAndHalvernQuitsWithTheTunnelDown) {
    startDesktop();
    startApp();
    ASSERT_TRUE(run("screen HVLoginStartView 60"));
    ASSERT_TRUE(run("click openSigninButton"));
    ASSERT_TRUE(run("screen HVLoginCredentialView 10"));
    ASSERT_TRUE(run("type emailIdField ada@example.org"));
    ASSERT_TRUE(run("type passwordField correct horse battery staple"));
    ASSERT_TRUE(run("click signInButton"));
    ASSERT_TRUE(run("screen HVNotificationsView 60"));
    ASSERT_TRUE(run("click disallowNotificationsButton"));
    ASSERT_TRUE(run("screen HVDashboardView 30"));

    // The dashboard's check finds the service's linux record (1.2.0) newer than this build. The sheet
    // stays until it is answered: through the connect from the tray (seconds), and pressed with the
    // pointer as the user presses it.
    ASSERT_TRUE(run("wait updateButton - 60"));
    ASSERT_TRUE(run("action connectMenuItem"));
    ASSERT_TRUE(driver->waitForEvent("status", "active", 120s)) << driver->describeEvents();

    ASSERT_TRUE(run("clickat updateButton 0.5 0.5")) << "the update sheet went away by itself";
    ASSERT_TRUE(alert("Version 1.2.0 is being downloaded")) << driver->describeEvents();
    ASSERT_TRUE(run("answer OK"));
    const auto offer = alert("A new version of Halvern is available");
    ASSERT_TRUE(offer) << driver->describeEvents();
    const fs::path package = home / "Halvern-1.2.0.deb";
    EXPECT_EQ((*offer)["message"], "Halvern 1.2.0 is downloaded and can be installed. The package is " +
                                       package.string() +
                                       ". Installing it quits Halvern and opens the package in your software "
                                       "installer.");
    EXPECT_EQ(Sha256::hex(fileText(package)), Sha256::hex(fileText(builtPackage())));
    struct stat info {};
    ASSERT_EQ(::stat(package.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUser) << "downloaded by the user's own updater";
    ASSERT_TRUE(run("answer Install Update"));

    // The opener took the package: Halvern quits as the tray's Quit does, asking first while connected.
    ASSERT_TRUE(alert("Disconnect and quit?")) << driver->describeEvents();
    EXPECT_EQ(fileText(opened()), package.string() + "\n");
    ASSERT_TRUE(run("answer Disconnect"));
    const auto exited = driver->waitForEvent("exited", "", 60s);
    ASSERT_TRUE(exited) << driver->describeEvents();
    EXPECT_EQ((*exited)["status"], "inactive");
    const auto status = driver->waitForExit(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_FALSE(tunnelLeftBehind());
    EXPECT_EQ(resolver(), originalResolver);
}

} // namespace
} // namespace hv::e2e
