// HalvernUpdater as a program: arguments, exit statuses, and the console client against a server.
#include "TempDir.h"
#include "UpdaterTestSupport.h"

#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace hv {
namespace {

const QString kUpdater = QStringLiteral(HALVERN_BINARY_DIR "/libexec/halvern/HalvernUpdater");

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class UpdaterCommandLineTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_FALSE(
            std::filesystem::exists(home_.path / "Library")); // a Linux home keeps its XDG folders only
    }
    std::unique_ptr<QProcess> start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home_.path.string()));
        process->setProcessEnvironment(env);
        process->start(kUpdater, arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    // Exit status of a run that must end by itself.
    int run(const QStringList& arguments, QByteArray* output = nullptr) {
        auto process = start(arguments);
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(20000));
        if (output) {
            *output = process->readAllStandardOutput();
        }
        return process->exitCode();
    }
    // Everything the programs run with this HOME logged to their default-format files.
    std::string logged() {
        return testing::readFolder(home_.path / ".local" / "state" / "Halvern" / "logs" / "HalvernUpdater");
    }
    bool listening(quint16 port) {
        return testing::pumpUntil([&] {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            return socket.waitForConnected(200);
        });
    }

    TempDir home_;
};

TEST_F(UpdaterCommandLineTest, FewerThanTwoArgumentsPrintsTheUsage) {
    QByteArray output;
    EXPECT_EQ(run({QStringLiteral("-l")}, &output), 1);
    EXPECT_EQ(output.toStdString(),
              "Run as a server:\n" + kUpdater.toStdString() + " -l {port_number}\nex. " +
                  kUpdater.toStdString() + " -l 8083\n\nRun as a client:\n" + kUpdater.toStdString() +
                  " {ip_address} {port_number}\nex. " + kUpdater.toStdString() +
                  " 127.0.0.1 8083\n\nRun as this user's server (a free port, published for the "
                  "application):\n" +
                  kUpdater.toStdString() + " --user\n");
}

TEST_F(UpdaterCommandLineTest, BadAddressesAndPortsEndWithStatusOne) {
    const std::pair<QStringList, const char*> cases[] = {
        {{"localhost", "8083"}, "Invalid IP Address"},
        {{"::1", "8083"}, "Invalid IP Address"},
        {{"01.2.3.4", "8083"}, "Invalid IP Address"},
        {{"-l", "abc"}, "Error invalid port"},
        {{"-l", "0"}, "Error invalid port"},
        {{"-l", "65536"}, "Error invalid port"},
        {{"-l", ""}, "Error invalid port"},
        {{"127.0.0.1", "abc"}, "Error invalid port"},
    };
    for (const auto& [arguments, line] : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        EXPECT_EQ(run(arguments), 1);
        EXPECT_NE(logged().find(line), std::string::npos);
    }
}

TEST_F(UpdaterCommandLineTest, ASecondServerOnTheSamePortEndsWithStatusOne) {
    const quint16 port = freePort();
    auto server = start({QStringLiteral("-l"), QString::number(port), QStringLiteral("ignored")});
    ASSERT_TRUE(listening(port));
    EXPECT_EQ(run({QStringLiteral("-l"), QString::number(port)}), 1);
    EXPECT_NE(logged().find("[SRV] Server failure"), std::string::npos);
    EXPECT_EQ(server->state(), QProcess::Running);
    server->terminate();
    server->waitForFinished();
}

// The updater the application starts takes a free port (no fixed port another user could hold) and
// publishes it where only its user looks; one serves a user, a second one ends at once.
TEST_F(UpdaterCommandLineTest, TheUsersUpdaterPublishesItsFreePortAndServesAlone) {
    const auto folder = home_.path / ".local" / "state" / "Halvern" / "updater";
    auto server = start({QStringLiteral("--user")});
    quint16 port = 0;
    ASSERT_TRUE(testing::pumpUntil([&] {
        port = static_cast<quint16>(std::atoi(testing::readFile(folder / "port").c_str()));
        return port != 0;
    }));
    ASSERT_TRUE(listening(port));
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(folder / "port").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    EXPECT_EQ(run({QStringLiteral("--user")}), 0);
    EXPECT_NE(logged().find("Another HalvernUpdater already serves this user"), std::string::npos);
    EXPECT_EQ(testing::readFile(folder / "port"), std::to_string(port) + "\n");
    EXPECT_EQ(server->state(), QProcess::Running);

    auto console = start({QStringLiteral("127.0.0.1"), QString::number(port)});
    EXPECT_TRUE(testing::pumpUntil([&] { return logged().find("[CLI] Welcome!") != std::string::npos; }));
    console->closeWriteChannel();
    EXPECT_TRUE(console->waitForFinished(20000));
    server->terminate();
    server->waitForFinished();
}

// Two users of one machine, neither of them root, each with the updater the application starts for
// them: each gets a port of their own, and a user's client believes only that user's updater.
TEST_F(UpdaterCommandLineTest, EachUserReachesAndBelievesOnlyTheirOwnUpdater) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the programs as two other users";
    }
    struct User {
        uid_t uid;
        TempDir home;
        std::filesystem::path folder(const char* name) const {
            return name == std::string("port") ? home.path / ".local/state/Halvern/updater/port"
                                               : home.path / ".local/state/Halvern/logs/HalvernUpdater";
        }
        std::unique_ptr<QProcess> start(const QStringList& arguments) const {
            auto process = std::make_unique<QProcess>();
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path.string()));
            process->setProcessEnvironment(env);
            const QString id = QString::number(uid);
            process->start(QStringLiteral("/usr/bin/setpriv"),
                           QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                       QStringLiteral("--clear-groups"), QStringLiteral("--"), kUpdater} +
                               arguments);
            EXPECT_TRUE(process->waitForStarted());
            return process;
        }
        std::string logged() const { return testing::readFolder(folder("logs")); }
    };
    User ann{64126, {}};
    User bob{64127, {}};
    std::vector<std::unique_ptr<QProcess>> updaters;
    std::map<uid_t, quint16> ports;
    for (User* user : {&ann, &bob}) {
        ASSERT_EQ(::chown(user->home.path.c_str(), user->uid, user->uid), 0);
        updaters.push_back(user->start({QStringLiteral("--user")}));
        ASSERT_TRUE(testing::pumpUntil([&] {
            ports[user->uid] =
                static_cast<quint16>(std::atoi(testing::readFile(user->folder("port")).c_str()));
            return ports[user->uid] != 0;
        }));
        ASSERT_TRUE(listening(ports[user->uid]));
    }
    EXPECT_NE(ports[ann.uid], ports[bob.uid]);

    // Ann's client is greeted by Ann's updater and is heard; Bob's, sent to Ann's port, is refused
    // there and gets nothing it could believe.
    for (User* user : {&ann, &bob}) {
        auto console = user->start({QStringLiteral("127.0.0.1"), QString::number(ports[ann.uid])});
        if (user == &ann) {
            ASSERT_TRUE(
                testing::pumpUntil([&] { return ann.logged().find("[CLI] Welcome!") != std::string::npos; }));
        }
        console->write(user == &ann ? "welcome\n" : "installUpdate\n");
        console->closeWriteChannel();
        EXPECT_TRUE(console->waitForFinished(20000));
    }
    EXPECT_TRUE(testing::pumpUntil([&] {
        const std::string log = ann.logged();
        return log.find("[SRV] Welcome!") != std::string::npos &&
               log.find("[SRV] refused a connection of uid " + std::to_string(bob.uid)) != std::string::npos;
    })) << ann.logged();
    EXPECT_EQ(ann.logged().find("[SRV] Install Update!"), std::string::npos);
    EXPECT_EQ(bob.logged().find("[CLI] Welcome!"), std::string::npos) << bob.logged();
    for (auto& updater : updaters) {
        updater->terminate();
        updater->waitForFinished();
    }
}

TEST_F(UpdaterCommandLineTest, TheConsoleSendsExactCommandsAndEndsWithItsInput) {
    const quint16 port = freePort();
    auto server = start({QStringLiteral("-l"), QString::number(port)});
    ASSERT_TRUE(listening(port));

    auto console = start({QStringLiteral("127.0.0.1"), QString::number(port)});
    auto seen = [&](const char* line) {
        return testing::pumpUntil([&] { return logged().find(line) != std::string::npos; });
    };
    ASSERT_TRUE(seen("[CLI] Welcome!")); // the console's answer to the greeting
    // One line at a time: messages have no framing, so two sent together would be read as one.
    console->write("welcome\n");
    ASSERT_TRUE(seen("[SRV] Welcome!"));
    console->write("Download\n\ninstallUpdate\n");
    console->closeWriteChannel();
    ASSERT_TRUE(console->waitForFinished(20000));
    EXPECT_EQ(console->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console->exitCode(), 0);
    EXPECT_TRUE(console->readAllStandardOutput().isEmpty());

    // Once the server has seen the console go, everything it was sent has been handled.
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return logged().find("[SRV] server did close connection") != std::string::npos; }));
    server->terminate();
    server->waitForFinished();
    const std::string log = logged();
    EXPECT_NE(log.find("[SRV] Install Update!"), std::string::npos); // "installUpdate" with an empty payload
    EXPECT_EQ(log.find("[SRV] Download!"), std::string::npos);       // "Download" is no command
}

} // namespace
} // namespace hv
