// The application's end of the update link against the updater's own server, downloading from
// halvern-service's download host: the updater started when needed and found through the port it
// published, one dialog at a time, the offer to install, the hand-over to the quit, the updater's
// errors, and the updaters of other users.
#include "../../updater/UpdaterTestSupport.h"
#include "AppTestWorld.h"
#include "RefusingPort.h"
#include "ServiceTestSuite.h"
#include "common/HVAppIdentity.h"
#include "common/Paths.h"
#include "tools/updater/HVUpdateServer.h"
#include "tools/updater/HVUpdaterUtils.h"
#include "tools/updater/protocol/HVUpdaterRendezvous.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppTestWorld;
using testing::spinUntil;
using Answer = AlertDisplay::Answer;

// An updater of this user that greets, answers a download as done, and goes away (its link closed,
// its port taken back) when it receives `goesOn`: an updater that crashed or was killed with a
// request unanswered.
class VanishingUpdater {
public:
    explicit VanishingUpdater(HVUpdaterCommandType goesOn) : goesOn_(commandName(goesOn).toUtf8() + "|") {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            QTcpSocket* link = server_.nextPendingConnection();
            link->write("welcome|");
            QObject::connect(link, &QTcpSocket::readyRead, link, [this, link] {
                const QByteArray request = link->readAll();
                if (request.startsWith(goesOn_)) {
                    HVUpdaterRendezvous::withdraw(server_.serverPort());
                    server_.close();
                    link->abort();
                    gone_ = true;
                } else if (request.startsWith("download|")) {
                    link->write("updateCanBeInstalled|1.2.0");
                }
            });
        });
    }
    bool publish() {
        return server_.listen(QHostAddress::LocalHost, 0) &&
               HVUpdaterRendezvous::publish(server_.serverPort());
    }
    bool gone() const { return gone_; }

private:
    QByteArray goesOn_;
    QTcpServer server_;
    bool gone_ = false;
};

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
    // This user's updater, in this process, on a free port it publishes as the program does.
    bool startUpdater() {
        ++updaterStarts_;
        updater_ = std::make_unique<HVUpdateServer>(0, [] { ADD_FAILURE() << "the updater failed"; });
        updater_->start();
        return HVUpdaterRendezvous::publish(updater_->serverPort());
    }
    std::unique_ptr<AppTestWorld> makeWorld(bool canStartUpdater = true) {
        auto world =
            std::make_unique<AppTestWorld>(AppTestWorld::Options().against(service_.get()).deferred());
        if (canStartUpdater)
            world->startUpdater = [this] { return startUpdater(); };
        world->create();
        return world;
    }
    // The service's latest version for this system, as the dashboard's update check publishes it.
    void publishNewVersion(AppTestWorld& world, std::optional<std::string> checksum = std::nullopt,
                           const std::string& package = "Halvern-1.2.0.pkg") {
        service_->admin("POST", std::string("/admin/apps/") + HVAppVersion::kServiceOsKey,
                        {{"version", "1.2.0"}, {"package", package}});
        std::optional<AppVersionQuery::Data> answer;
        world.app->datalayer().appVersion(HVAppVersion::kServiceOsKey,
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
    bool shown(AppTestWorld& world, std::size_t count) {
        return spinUntil([&] { return world.display.shown.size() >= count; });
    }
    std::string offerTitle() const { return "A new version of " + AppIdentity::appName() + " is available"; }
    static std::string notice() { return "Version 1.2.0 is being downloaded"; }

    TempDir home_;
    ScopedEnv homeEnv_{"HOME", home_.path.string()};
    TempDir bin_;
    std::filesystem::path opened_ = home_.path / "opened.txt";
    ScopedEnv pathEnv_{"PATH", bin_.path.string() + ":" + std::getenv("PATH")};
    std::unique_ptr<HVUpdateServer> updater_;
    int updaterStarts_ = 0;
};

// The first "Update" of a session finds no updater: the application starts the user's own, and the
// download goes to it. The user reads one dialog at a time, each true when it shows: the notice once
// the updater took the request, the offer once the notice is closed, and the installer's start
// hands the end of the application to its quit.
TEST_F(HVAppUpdateLinkTest, TheUpdaterIsStartedWhenNeededAndEachDialogWaitsItsTurn) {
    testing::LogRecorder log;
    auto world = makeWorld();
    publishNewVersion(*world);
    EXPECT_EQ(updaterStarts_, 0) << "nothing is started before it is needed";

    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(updaterStarts_, 1);
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    EXPECT_EQ(world->display.shown[0].request.message,
              "When the download finishes, you'll be asked to start the update.");
    // The download is done and the updater said so, while the notice is still open: the offer waits.
    ASSERT_TRUE(spinUntil([&] { return log.contains("[CLI] Update ready to be installed!"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(world->display.shown.size(), 1u);
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    const auto& offer = world->display.shown[1].request;
    const std::string name = AppIdentity::appName();
    EXPECT_EQ(offer.title, offerTitle());
    // Before it quits, the offer says that it will, and where the package it opens lies.
    EXPECT_EQ(offer.message, name + " 1.2.0 is downloaded and can be installed. The package is " +
                                 Paths::downloadedPackage("1.2.0").string() + ". Installing it quits " +
                                 name + " and opens the package in your software installer.");
    EXPECT_EQ(offer.titleButton, "Install Update");
    EXPECT_EQ(offer.cancelTitleButton, std::optional<std::string>("Cancel"));
    EXPECT_EQ(world->quitRequests, 0);

    world->display.answer(1, Answer::confirm);
    ASSERT_TRUE(spinUntil([&] { return world->quitRequests == 1; }));
    EXPECT_EQ(testing::readFile(opened_), Paths::downloadedPackage("1.2.0").string() + "\n");
    EXPECT_EQ(world->display.shown.size(), 2u);
    EXPECT_EQ(updaterStarts_, 1);
}

TEST_F(HVAppUpdateLinkTest, CancelSendsNothing) {
    auto world = makeWorld();
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    world->display.answer(1, Answer::cancel);
    // A fresh request on the same link is still answered: the cancel sent nothing that ended it.
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 3));
    world->display.answer(2, Answer::confirm);
    ASSERT_TRUE(shown(*world, 4));
    EXPECT_EQ(world->display.shown[3].request.title, offerTitle());
    EXPECT_FALSE(std::filesystem::exists(opened_));
    EXPECT_EQ(world->quitRequests, 0);
    EXPECT_EQ(updaterStarts_, 1);
}

TEST_F(HVAppUpdateLinkTest, TheUpdatersErrorFollowsTheNotice) {
    auto world = makeWorld();
    publishNewVersion(*world, std::string(64, '0'));
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    world->display.answer(0, Answer::none); // closed with Escape
    ASSERT_TRUE(shown(*world, 2));
    const auto& alert = world->display.shown[1].request;
    EXPECT_EQ(alert.title, "Update Error");
    EXPECT_EQ(alert.message, "Error took place while verifying a file.");
    EXPECT_EQ(alert.titleButton, "Try Again");
    EXPECT_EQ(alert.cancelTitleButton, std::optional<std::string>("OK"));
    EXPECT_EQ(alert.rank, AlertDisplay::Rank::error) << "an error goes before the notices waiting";
}

// The wait for the link belongs to the attempt that reached the updater: once the request was taken,
// its running out later gives nothing up, and the updater's answer is still shown.
TEST_F(HVAppUpdateLinkTest, ARequestTheUpdaterTookIsNotGivenUpWhenTheWaitEnds) {
    auto world = makeWorld();
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    world->scheduler->advance(1min);
    QCoreApplication::processEvents();
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    EXPECT_EQ(world->display.titles(), (std::vector<std::string>{notice(), offerTitle()}));
}

// A download that failed says why, and is tried again from the alert: the user need not find the
// settings page's update check to retry.
TEST_F(HVAppUpdateLinkTest, AFailedDownloadSaysWhyAndIsTriedAgainFromTheAlert) {
    auto world = makeWorld();
    publishNewVersion(*world);
    service_->scriptFault("download", {{"kind", "status"}, {"status", 503}});
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    const auto& failed = world->display.shown[1].request;
    EXPECT_EQ(failed.title, "Update Error");
    EXPECT_EQ(failed.message, "Error took place while downloading a file. The download server answered with "
                              "HTTP status 503.");
    EXPECT_EQ(failed.titleButton, "Try Again");
    EXPECT_EQ(failed.cancelTitleButton, std::optional<std::string>("OK"));

    world->display.answer(1, Answer::confirm);
    ASSERT_TRUE(shown(*world, 3));
    EXPECT_EQ(world->display.shown[2].request.title, notice());
    world->display.answer(2, Answer::confirm);
    ASSERT_TRUE(shown(*world, 4));
    EXPECT_EQ(world->display.shown[3].request.title, offerTitle());
    EXPECT_EQ(updaterStarts_, 1);
}

// An updater that goes away in the middle of a download leaves nobody to answer it: the user hears
// of it, and "Try Again" reaches a fresh updater. One that goes away with nothing asked of it (its
// answer given) is no error.
TEST_F(HVAppUpdateLinkTest, AnUpdaterGoneInTheMiddleOfADownloadIsAnErrorTriedAgainOnANewOne) {
    VanishingUpdater vanishing(HVUpdaterCommandType::download);
    ASSERT_TRUE(vanishing.publish());
    auto world = makeWorld();
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    ASSERT_TRUE(spinUntil([&] { return vanishing.gone(); }));
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    const auto& error = world->display.shown[1].request;
    EXPECT_EQ(error.title, "Update Error");
    EXPECT_EQ(error.message, HVAppUpdateLink::kGoneMessage);
    EXPECT_EQ(error.titleButton, "Try Again");
    EXPECT_EQ(error.cancelTitleButton, std::optional<std::string>("OK"));
    EXPECT_EQ(error.rank, AlertDisplay::Rank::error);
    EXPECT_EQ(updaterStarts_, 0);

    world->display.answer(1, Answer::confirm);
    ASSERT_TRUE(shown(*world, 3));
    EXPECT_EQ(world->display.shown[2].request.title, notice());
    EXPECT_EQ(updaterStarts_, 1);
    world->display.answer(2, Answer::confirm);
    ASSERT_TRUE(shown(*world, 4));
    EXPECT_EQ(world->display.shown[3].request.title, offerTitle());

    // The offer was its answer: its updater ending now asks nothing more of the user.
    auto& link = world->app->updateLink().clientUpdateController()->client()->connection();
    updater_.reset();
    ASSERT_TRUE(spinUntil([&] { return link.waitUntilClosed(0ms); }));
    QCoreApplication::processEvents(); // the link's end, posted before it closed
    EXPECT_EQ(world->display.shown.size(), 4u);
}

// The same for the installation: the user who chose "Install Update" is told that nothing opened,
// and the application stays.
TEST_F(HVAppUpdateLinkTest, AnUpdaterGoneBeforeTheInstallerOpenedIsAnError) {
    VanishingUpdater vanishing(HVUpdaterCommandType::installUpdate);
    ASSERT_TRUE(vanishing.publish());
    auto world = makeWorld();
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    EXPECT_EQ(world->display.shown[1].request.title, offerTitle());
    world->display.answer(1, Answer::confirm);
    ASSERT_TRUE(shown(*world, 3));
    EXPECT_TRUE(vanishing.gone());
    const auto& error = world->display.shown[2].request;
    EXPECT_EQ(error.title, "Update Error");
    EXPECT_EQ(error.message, HVAppUpdateLink::kGoneMessage);
    EXPECT_EQ(error.titleButton, "OK");
    EXPECT_EQ(error.cancelTitleButton, std::nullopt);
    EXPECT_EQ(world->quitRequests, 0);
    EXPECT_FALSE(std::filesystem::exists(opened_));
}

// An updater of this user that came after the application's launch is found through the port it
// published; nothing else is started. Waits on events only: no clock, no port chosen in advance.
TEST_F(HVAppUpdateLinkTest, AnUpdaterStartedAfterLaunchIsReached) {
    auto world = makeWorld(false);
    startUpdater();
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    EXPECT_EQ(world->display.shown[1].request.title, offerTitle());
}

// A port left from an updater that is gone (a crash, a reboot) leads to nobody: the application
// starts the user's updater and waits for its new port.
TEST_F(HVAppUpdateLinkTest, AStalePortStartsTheUsersUpdater) {
    RefusingPort gone; // held for the whole test, so no other test's server answers there
    ASSERT_NE(gone.port(), 0);
    const quint16 stale = gone.port();
    ASSERT_TRUE(HVUpdaterRendezvous::publish(stale));
    auto world = makeWorld();
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    EXPECT_EQ(updaterStarts_, 1);
    EXPECT_NE(HVUpdaterRendezvous::publishedPort(), stale);
}

TEST_F(HVAppUpdateLinkTest, AnUpdaterThatCannotBeStartedSaysSoAlone) {
    auto world = makeWorld(false);
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.titles(), std::vector<std::string>{"Update Error"});
    EXPECT_EQ(world->display.shown[0].request.message, HVAppUpdateLink::kUnreachableMessage);
    // Nothing else follows: no notice of a download that is not happening.
    world->scheduler->advance(1min);
    QCoreApplication::processEvents();
    EXPECT_EQ(world->display.shown.size(), 1u);
}

// The program itself, as an installed user meets it: the application starts HalvernUpdater, which
// trusts the CA the application is configured with (the service's private CA), downloads the
// Debian package, verifies it and hands it to the desktop's opener.
TEST_F(HVAppUpdateLinkTest, TheApplicationStartsTheUpdaterProgramWhichTrustsItsCa) {
    testing::writeFile(Paths::settingsFile(),
                       nlohmann::json{{"HVApiTrustedCAFile", service_->caFile()}}.dump());
    auto world = std::make_unique<AppTestWorld>(AppTestWorld::Options().against(service_.get()).deferred());
    world->systemUpdater = true;
    world->create();
    publishNewVersion(*world, std::nullopt, "halvern_1.2.0.deb");
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    world->display.answer(0, Answer::confirm);
    ASSERT_TRUE(shown(*world, 2));
    ASSERT_EQ(world->display.shown[1].request.title, offerTitle()) << world->display.shown[1].request.message;
    world->display.answer(1, Answer::confirm);
    ASSERT_TRUE(spinUntil([&] { return world->quitRequests == 1; }));
    EXPECT_EQ(testing::readFile(opened_), Paths::downloadedPackage("1.2.0").string() + "\n");
}

// Another local user listening on the port our updater published (a stale port another user took,
// loopback does not separate users) is no updater: nothing is sent to it, nothing it says counts,
// and the user's own updater is started instead.
TEST_F(HVAppUpdateLinkTest, APortHeldByAnotherUserIsNoUpdater) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/python3") ||
        QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "needs root, setpriv and python3 to listen as another user";
    }
    const QString impostor = QStringLiteral(R"py(
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print("listening", server.getsockname()[1], flush=True)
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
                 QStringLiteral("-c"), impostor});
    QByteArray heard;
    ASSERT_TRUE(spinUntil([&] {
        other.waitForReadyRead(10);
        heard += other.readAllStandardOutput();
        return heard.contains('\n');
    })) << other.readAllStandardError().toStdString();
    const quint16 port = static_cast<quint16>(heard.split(' ').at(1).trimmed().toUInt());
    ASSERT_TRUE(HVUpdaterRendezvous::publish(port));

    auto world = makeWorld();
    publishNewVersion(*world);
    world->app->updateHVMacClient();
    ASSERT_TRUE(shown(*world, 1));
    EXPECT_EQ(world->display.shown[0].request.title, notice());
    EXPECT_EQ(updaterStarts_, 1);
    EXPECT_EQ(world->quitRequests, 0);

    other.kill();
    other.waitForFinished();
    heard += other.readAllStandardOutput();
    EXPECT_FALSE(heard.contains("received")) << heard.toStdString();
}

} // namespace
} // namespace hv
