// The application's end of the update link against the updater's own server, downloading from
// halvern-service's download host: the offer to install, the install ending the application, the
// updater's errors, and an updater that was not there at launch.
#include "../../updater/UpdaterTestSupport.h"
#include "AppTestWorld.h"
#include "ServiceTestSuite.h"
#include "foundation/HVAppIdentity.h"
#include "tools/updater/HVUpdateServer.h"
#include "tools/updater/HVUpdaterUtils.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppTestWorld;
using testing::spinUntil;
using Answer = AlertDisplay::Answer;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class HVAppUpdateLinkTest : public testing::ServiceTestSuite {
protected:
    static void SetUpTestSuite() {
        ServiceTestSuite::SetUpTestSuite();
        // The download host's certificate comes from the test CA: trusted by this process only.
        auto config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(service_->caFile())));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    void SetUp() override {
        std::filesystem::create_directories(bin_.path);
        std::ofstream(bin_.path / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_.string() << "'\n";
        std::filesystem::permissions(bin_.path / "xdg-open", std::filesystem::perms::owner_all);
        service_->clearFaults();
    }
    void TearDown() override {
        updater_.reset();
        HVUpdaterUtils::forgetVerified();
    }
    void startUpdater(quint16 port) {
        updater_ = std::make_unique<HVUpdateServer>(port, [] { ADD_FAILURE() << "the updater failed"; });
        updater_->start();
    }
    std::unique_ptr<AppTestWorld> makeWorld(quint16 port) {
        auto world =
            std::make_unique<AppTestWorld>(AppTestWorld::Options().against(service_.get()).deferred());
        world->updaterPort = port;
        world->create();
        return world;
    }
    // The service's latest version, as the dashboard's update check publishes it.
    void publishNewVersion(AppTestWorld& world, std::optional<std::string> checksum = std::nullopt) {
        std::optional<AppVersionQuery::Data> answer;
        world.app->datalayer().appVersion("macos",
                                          [&](HVDatalayerResult<std::optional<AppVersionQuery::Data>> r) {
                                              ASSERT_TRUE(r.isSuccess());
                                              answer = r.value();
                                          });
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        HVAppVersion version;
        version.name = answer->app().name();
        version.version = answer->app().version();
        version.downloadUrl = answer->app().downloadUrl();
        version.checksum = checksum ? checksum : answer->app().checksum();
        world.app->newAppVersion.set(version);
    }
    bool alertShown(AppTestWorld& world, std::size_t count) {
        return spinUntil([&] {
            world.scheduler->advance(100ms); // the link's connect watch
            return world.display.shown.size() >= count;
        });
    }

    TempDir home_;
    testing::ScopedEnv homeEnv_{"HOME", home_.path.string()};
    TempDir bin_;
    std::filesystem::path opened_ = home_.path / "opened.txt";
    testing::ScopedEnv pathEnv_{"PATH", bin_.path.string() + ":" + std::getenv("PATH")};
    std::unique_ptr<HVUpdateServer> updater_;
};

TEST_F(HVAppUpdateLinkTest, DownloadOfferInstallAndExit) {
    const quint16 port = freePort();
    startUpdater(port);
    auto world = makeWorld(port);
    publishNewVersion(*world);
    const std::string version = world->app->newAppVersion.get()->version;

    world->app->updateHVMacClient();
    ASSERT_TRUE(alertShown(*world, 1));
    const auto& offer = world->display.shown[0].request;
    const std::string name = AppIdentity::appName();
    EXPECT_EQ(offer.title, "A new version of " + name + " is available");
    EXPECT_EQ(offer.message, name + " " + version + " is downloaded and can be installed");
    EXPECT_EQ(offer.titleButton, "Install Update");
    EXPECT_EQ(offer.cancelTitleButton, std::optional<std::string>("Cancel"));
    EXPECT_EQ(world->exitRequests, 0);

    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(spinUntil([&] { return world->exitRequests == 1; }));
    EXPECT_TRUE(std::filesystem::exists(opened_)) << "the installer package was opened";
}

TEST_F(HVAppUpdateLinkTest, CancelSendsNothing) {
    const quint16 port = freePort();
    startUpdater(port);
    auto world = makeWorld(port);
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(alertShown(*world, 1));
    world->display.answer(0, Answer::cancel);
    // A fresh request on the same link is still answered: the cancel sent nothing that ended it.
    world->app->updateHVMacClient();
    ASSERT_TRUE(alertShown(*world, 2));
    EXPECT_FALSE(std::filesystem::exists(opened_));
    EXPECT_EQ(world->exitRequests, 0);
}

TEST_F(HVAppUpdateLinkTest, UpdaterErrorIsShownAsItCame) {
    const quint16 port = freePort();
    startUpdater(port);
    auto world = makeWorld(port);
    publishNewVersion(*world, std::string(64, '0'));
    world->app->updateHVMacClient();
    ASSERT_TRUE(alertShown(*world, 1));
    const auto& alert = world->display.shown[0].request;
    EXPECT_EQ(alert.title, "Update Error");
    EXPECT_FALSE(alert.message.empty());
    EXPECT_EQ(alert.titleButton, "OK");
    EXPECT_FALSE(alert.cancelTitleButton);
}

TEST_F(HVAppUpdateLinkTest, AnUpdaterStartedAfterLaunchIsReached) {
    const quint16 port = freePort();
    auto world = makeWorld(port); // nobody listens yet: the link fails quietly
    ASSERT_TRUE(spinUntil(
        [&] { return world->app->clientUpdateController().client()->connection().waitUntilClosed(0ms); }));
    EXPECT_TRUE(world->display.shown.empty());

    startUpdater(port);
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(alertShown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title,
              "A new version of " + AppIdentity::appName() + " is available");
}

TEST_F(HVAppUpdateLinkTest, NoUpdaterAtAllSaysSo) {
    auto world = makeWorld(freePort());
    world->app->updateHVMacClient();
    ASSERT_TRUE(alertShown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, "Update Error");
    EXPECT_EQ(world->display.shown[0].request.message, HVAppUpdateLink::kUnreachableMessage);
}

// Another local user listening on the updater's port first (it can, loopback does not separate
// users) used to be believed: its "installLaunched" ended the application and it received the
// requests. Such a peer is no updater: nothing is sent to it and nothing it says counts.
TEST_F(HVAppUpdateLinkTest, APortHeldByAnotherUserIsNoUpdater) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/python3") ||
        QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "needs root, setpriv and python3 to listen as another user";
    }
    const quint16 port = freePort();
    const QString impostor = QStringLiteral(R"py(
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(8)
print("listening", flush=True)
while True:
    client, _ = server.accept()
    try:
        client.sendall(b"installLaunched|")
        client.settimeout(2)
        data = client.recv(4096)
        if data:
            print("received", data, flush=True)
    except OSError:
        pass
    client.close()
)py");
    QProcess other;
    other.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                 QStringLiteral("-c"), impostor, QString::number(port)});
    QByteArray heard;
    ASSERT_TRUE(spinUntil([&] {
        other.waitForReadyRead(10);
        heard += other.readAllStandardOutput();
        return heard.contains("listening");
    })) << other.readAllStandardError().toStdString();

    auto world = makeWorld(port);
    publishNewVersion(*world);
    ASSERT_TRUE(spinUntil(
        [&] { return world->app->clientUpdateController().client()->connection().waitUntilClosed(0ms); }));
    world->app->updateHVMacClient();
    ASSERT_TRUE(alertShown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, "Update Error");
    EXPECT_EQ(world->display.shown[0].request.message, HVAppUpdateLink::kUnreachableMessage);
    EXPECT_EQ(world->exitRequests, 0);

    other.kill();
    other.waitForFinished();
    heard += other.readAllStandardOutput();
    EXPECT_FALSE(heard.contains("received")) << heard.toStdString();
}

} // namespace
} // namespace hv
