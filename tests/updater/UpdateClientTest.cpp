#include "RefusingPort.h"
#include "TempDir.h"
#include "UpdaterTestSupport.h"
#include "tools/updater/protocol/HVUpdateController.h"

#include <QTcpServer>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace hv {
namespace {

using testing::LogRecorder;
using testing::pumpUntil;
using testing::writeFile;

// One line of /proc/net/tcp for an IPv4 socket: its two ends and its owner.
std::string tableLine(const QHostAddress& local, quint16 localPort, const QHostAddress& remote,
                      quint16 remotePort, uid_t uid) {
    auto end = [](const QHostAddress& address, quint16 port) {
        const quint32 host = address.toIPv4Address();
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
            static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
        std::uint32_t word = 0;
        std::memcpy(&word, bytes, 4); // the kernel prints the address as a number in its own byte order
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", word, port);
        return std::string(text);
    };
    return "   0: " + end(local, localPort) + " " + end(remote, remotePort) +
           " 01 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) + "        0 1 1\n";
}

TEST(HVUpdateClient, AnUnreachableUpdaterFailsOnceAndIsNeverRetried) {
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const quint16 port = refusing.port();
    LogRecorder log;
    HVUpdateController controller(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[CLI] connection did fail"); }));
    EXPECT_TRUE(controller.client()->connection().waitUntilClosed(std::chrono::seconds(10)));
    EXPECT_FALSE(controller.isServerOnline());

    // A later request is lost on the cancelled connection, with the same failure lines.
    controller.send(HVUpdaterCommandType::download, QStringLiteral("x"));
    ASSERT_TRUE(pumpUntil([&] { return log.count("[CLI] connection did fail") == 2; }));
    EXPECT_EQ(log.count("[CLI] connection will stop"), 2u);
    EXPECT_EQ(log.count("[CLI] Client connection ready"), 0u);
}

// Debian 12's kernel lists the updater's end of a connection it has not accepted yet as root's, so a
// peer judged as soon as TCP connects was "not our updater" whenever the updater was slow to accept.
// The link judges its peer on the updater's greeting: here the kernel's table (a folder of our own)
// lists the updater's end only once the updater has accepted, as that kernel would show its owner.
TEST(HVUpdateClient, ThePeerIsJudgedOnItsGreetingNotWhenTcpConnects) {
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our updater" : "another user's");
        TempDir procNet;
        const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                                    "retrnsmt   uid  timeout inode\n";
        writeFile(procNet.path / "tcp", heading);
        writeFile(procNet.path / "tcp6", heading);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        LogRecorder log;
        std::atomic<int> greetings{0};
        HVUpdateClientConnection connection(QStringLiteral("127.0.0.1"), server.serverPort(), procNet.path);
        connection.setAnswerHandler([&](HVUpdaterCommandType command, const QString&) {
            greetings += command == HVUpdaterCommandType::welcome;
        });
        connection.start();
        connection.send(HVUpdaterCommandType::download, QStringLiteral("x"));
        ASSERT_TRUE(
            pumpUntil([&] { return log.contains("[CLI] connected, waiting for the updater's greeting"); }));
        EXPECT_NE(connection.state(), HVUpdateClientConnection::State::ready);
        ASSERT_TRUE(pumpUntil([&] { return server.hasPendingConnections(); }));
        QTcpSocket* updater = server.nextPendingConnection();

        const uid_t owner = ours ? ::geteuid() : ::geteuid() + 1;
        writeFile(procNet.path / "tcp",
                  heading + tableLine(updater->localAddress(), updater->localPort(), updater->peerAddress(),
                                      updater->peerPort(), owner));
        updater->write("welcome|");
        updater->flush();
        if (ours) {
            ASSERT_TRUE(pumpUntil([&] { return updater->bytesAvailable() >= 10; }));
            EXPECT_EQ(updater->readAll(), QByteArray("download|x"));
            EXPECT_EQ(connection.state(), HVUpdateClientConnection::State::ready);
            EXPECT_TRUE(pumpUntil([&] { return greetings == 1; }));
            connection.stop();
        } else {
            ASSERT_TRUE(pumpUntil([&] {
                return log.contains("[CLI] the update port is held by uid " + std::to_string(owner));
            }));
            ASSERT_TRUE(pumpUntil([&] { return updater->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_TRUE(updater->readAll().isEmpty()) << "nothing is told to another user's program";
            EXPECT_EQ(greetings, 0);
        }
        EXPECT_TRUE(connection.waitUntilClosed(std::chrono::seconds(10)));
    }
}

TEST(HVUpdateClient, AnswersReachTheHandlerAndAClosingServerEndsTheConnection) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    LogRecorder log;
    std::mutex mutex;
    std::vector<std::pair<HVUpdaterCommandType, QString>> answers;
    HVUpdateController controller(QStringLiteral("127.0.0.1"), server.serverPort(),
                                  [&](HVUpdaterCommandType c, const QString& p) {
                                      std::lock_guard lock(mutex);
                                      answers.emplace_back(c, p);
                                  });
    ASSERT_TRUE(pumpUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    peer->write("welcome|"); // the greeting: the link is up once it came from our own user
    peer->flush();
    ASSERT_TRUE(pumpUntil([&] { return controller.isServerOnline(); }));

    controller.send(HVUpdaterCommandType::installUpdate, QStringLiteral("2.3.0"));
    ASSERT_TRUE(pumpUntil([&] { return peer->bytesAvailable() >= 19; }));
    EXPECT_EQ(peer->readAll(), QByteArray("installUpdate|2.3.0"));

    peer->write("error|Disk full");
    peer->flush();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[CLI] Error!"); }));
    peer->write("installUpdate|x"); // meant for the server: only logged
    peer->flush();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[CLI] Unhandled command installUpdate"); }));
    peer->close();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("[CLI] connection did end"); }));
    EXPECT_TRUE(controller.client()->connection().waitUntilClosed(std::chrono::seconds(10)));

    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), 2u); // only the client's own commands reach the handler
    EXPECT_EQ(answers[0].first, HVUpdaterCommandType::welcome);
    EXPECT_EQ(answers[1].first, HVUpdaterCommandType::error);
    EXPECT_EQ(answers[1].second, QStringLiteral("Disk full"));
    EXPECT_EQ(log.count("[CLI] connection did fail"), 0u);
}

} // namespace
} // namespace hv
