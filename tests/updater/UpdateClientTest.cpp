#include "UpdaterTestSupport.h"
#include "tools/updater/protocol/HVUpdateController.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace hv {
namespace {

using testing::LogRecorder;
using testing::pumpUntil;

TEST(HVUpdateClient, AnUnreachableUpdaterFailsOnceAndIsNeverRetried) {
    quint16 port = 0;
    {
        QTcpServer probe; // a port nobody listens on any more
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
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
    ASSERT_EQ(answers.size(), 1u); // only the client's own commands reach the handler
    EXPECT_EQ(answers[0].first, HVUpdaterCommandType::error);
    EXPECT_EQ(answers[0].second, QStringLiteral("Disk full"));
    EXPECT_EQ(log.count("[CLI] connection did fail"), 0u);
}

} // namespace
} // namespace hv
