/*
 * Tests HVUpdateServer on a port the system picks, driven by raw loopback clients and, for the
 * user check, by a shell client started as another uid. Each test gets a fresh server from the
 * fixture, with HOME pointed at a temporary folder and a log recorder catching its lines. Messages
 * have no framing, so tests wait until the server has visibly handled one message (an answer or a
 * log line) before sending the next. A probe that the server answers at once is sent after each
 * step to show the connection is still served.
 */
#include "TempDir.h"
#include "UpdaterTestSupport.h"
#include "tools/updater/HVUpdateServer.h"
#include "tools/updater/HVUpdaterUtils.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

namespace hv {
namespace {

using testing::LogRecorder;
using testing::pumpUntil;
using testing::RawClient;

// U+00A4 as its UTF-8 bytes, separating the fields of a download payload; the valid form has three
// fields: version, URL, checksum.
const QByteArray kSeparator = QStringLiteral("\u00A4").toUtf8();
// An answer the server gives at once to any connection: used to prove a connection is still served.
const QByteArray kProbe = "installUpdate|never-downloaded";
// The fresh temporary HOME holds no package, so the probe always gets this error instead of
// starting anything.
const QByteArray kProbeAnswer = "error|The installer package was not found.";

class UpdateServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose; the callback only records a listener failure, so each
        // test can assert at its end that none happened.
        server_ = std::make_unique<HVUpdateServer>(0, [this] { failed_ = true; });
        server_->start();
        ASSERT_TRUE(server_->isOnline());
        // The actual port is read back only after start, since 0 was asked for.
        port_ = server_->serverPort();
    }
    void TearDown() override {
        // The server is destroyed here, before forgetVerified runs and before the members'
        // destructors restore HOME and delete the temporary folder.
        server_.reset();
        HVUpdaterUtils::forgetVerified();
    }

    TempDir home_;
    // Declared after home_, so it is set once the folder exists and restored before the folder is
    // removed.
    ScopedEnv homeEnv_{"HOME", home_.path.string()};
    LogRecorder log_;
    std::unique_ptr<HVUpdateServer> server_;
    bool failed_ = false;
    quint16 port_ = 0;
};

TEST_F(UpdateServerTest, GreetsEachClientUnderItsOwnRisingId) {
    RawClient first(port_);
    ASSERT_TRUE(first.waitFor("welcome|"));
    RawClient second(port_);
    ASSERT_TRUE(second.waitFor("welcome|"));
    EXPECT_EQ(first.received, QByteArray("welcome|"));
    EXPECT_EQ(second.received, QByteArray("welcome|"));
    ASSERT_EQ(server_->connectionsByID().size(), 2u);
    const int a = server_->connectionsByID().begin()->first;
    // Ids rise by one per connection: if the first key is 5, the second must be 6.
    EXPECT_EQ(std::next(server_->connectionsByID().begin())->first, a + 1);
    EXPECT_TRUE(log_.contains("[SRV] server did open connection " + std::to_string(a)));

    // A client's own welcome gets no answer; its connection is still served afterwards.
    first.send("welcome|");
    // Waiting for this line proves the welcome was read on its own before the probe is sent.
    ASSERT_TRUE(pumpUntil([&] { return log_.contains("[SRV] Welcome!"); }));
    first.send(kProbe); // sent apart: two messages in one receive would be read as one
    ASSERT_TRUE(first.waitFor(kProbeAnswer));
    // received keeps everything: the greeting followed directly by the probe's answer means
    // nothing was sent in reply to the client's welcome.
    EXPECT_EQ(first.received, "welcome|" + kProbeAnswer);
    EXPECT_FALSE(failed_);
}

TEST_F(UpdateServerTest, ForgetsAClientThatCloses) {
    {
        RawClient client(port_);
        ASSERT_TRUE(client.waitFor("welcome|"));
        client.socket.disconnectFromHost();
        ASSERT_TRUE(pumpUntil([&] { return server_->connectionsByID().empty(); }));
    }
    const auto lines = log_.lines();
    // Index of the first line containing the text, or lines.size() when none does.
    auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
               lines.begin();
    };
    // The closing receive is empty, so it is reported as an unknown command before the end.
    EXPECT_LT(at("[SRV] Unhandled command unknown"), at(" did end"));
    EXPECT_LT(at(" did end"), at(" will stop"));
    EXPECT_LT(at(" will stop"), at("[SRV] server did close connection"));
    // The close line must exist at all; a missing line would give lines.size().
    EXPECT_LT(at("[SRV] server did close connection"), static_cast<long>(lines.size()));
}

struct BadInput {
    const char* name;
    QByteArray bytes;
    // logged is a substring expected to appear once more after each case.
    QByteArray answer; // empty: the server answers nothing
    const char* logged;
};

TEST_F(UpdateServerTest, BadInputIsAnsweredOrIgnoredAndServingGoesOn) {
    const QByteArray https = "https://127.0.0.1:1/downloads/p.pkg";
    // 64 characters, so in cases that get past the field count the checksum field is well formed
    // and only the field under test is wrong.
    const QByteArray sum(64, 'a');
    const BadInput cases[] = {
        {"not UTF-8", "welcome|\xff\xfe\xfd", "", "[SRV] Unhandled command unknown"},
        {"a full 65536-byte chunk", QByteArray(65536, 'z'), "", "[SRV] Unhandled command unknown"},
        {"unknown command", "bogus|x", "", "[SRV] Unhandled command unknown"},
        {"a command meant for the client", "updateCanBeInstalled|1.0", "",
         "[SRV] Unhandled command updateCanBeInstalled"},
        {"two fields", "download|1.0" + kSeparator + https, "", "Either too many or too few components"},
        {"four fields", "download|1.0" + kSeparator + https + kSeparator + sum + kSeparator + "x", "",
         "Either too many or too few components"},
        {"download with an empty payload", "download|", "", "Either too many or too few components"},
        {"unreadable URL", "download|1.0" + kSeparator + "ht tp://%%" + kSeparator + sum, "",
         "Unable to parse download url"},
        {"version climbing out", "download|../evil" + kSeparator + https + kSeparator + sum,
         "error|Invalid version name.", "Refusing version name"},
        {"version with a slash", "download|a/b" + kSeparator + https + kSeparator + sum,
         "error|Invalid version name.", "Refusing version name"},
        {"plain http", "download|1.0" + kSeparator + "http://127.0.0.1:1/p.pkg" + kSeparator + sum,
         "error|Only https download addresses are accepted.", "not https"},
        {"file URL", "download|1.0" + kSeparator + "file:///etc/passwd" + kSeparator + sum,
         "error|Only https download addresses are accepted.", "not https"},
        {"install climbing out", "installUpdate|../../etc/passwd", "error|Invalid version name.",
         "Refusing version name"},
        {"install of nothing", "installUpdate|", "error|Invalid version name.", "Refusing version name"},
    };
    // How many bytes the server has read and parsed so far (UTF-8 chunks log their size).
    auto parsedBytes = [&] {
        // Sums the sizes logged after the marker: lines ending "data: 12" and "data: 8" give 20.
        const std::string marker = "connection did receive, data: ";
        long total = 0;
        for (const auto& line : log_.lines()) {
            if (auto at = line.find(marker); at != std::string::npos) {
                total += std::stol(line.substr(at + marker.size()));
            }
        }
        return total;
    };
    RawClient client(port_);
    ASSERT_TRUE(client.waitFor("welcome|"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Offset in received, so only this case's answers are compared.
        const qsizetype before = client.received.size();
        // The same logged text recurs across cases, so growth of its count is what is awaited.
        const std::size_t loggedBefore = log_.count(c.logged);
        const long parsedBefore = parsedBytes();
        client.send(c.bytes);
        // There is no framing: the probe must not share a receive with the bad input, so it goes only
        // once the server has read all of it.
        if (QString::fromUtf8(c.bytes).toUtf8() == c.bytes) {
            ASSERT_TRUE(pumpUntil([&] { return parsedBytes() - parsedBefore >= c.bytes.size(); }));
        }
        ASSERT_TRUE(pumpUntil([&] { return log_.count(c.logged) > loggedBefore; }));
        client.send(kProbe);
        ASSERT_TRUE(client.waitFor(kProbeAnswer, before));
        // An empty expected answer leaves just the probe's answer: the bad input got no reply.
        EXPECT_EQ(client.received.mid(before), c.answer + kProbeAnswer);
    }
    // After every case the server still greets a new connection.
    RawClient another(port_);
    EXPECT_TRUE(another.waitFor("welcome|"));
    EXPECT_FALSE(failed_);
}

TEST_F(UpdateServerTest, SurvivesTwoHundredConnectionsDroppedAtOnce) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 200; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), port_);
    }
    // Every socket must be connected before the aborts, so each drop is of an established
    // connection.
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(sockets.begin(), sockets.end(),
                           [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
    }));
    for (auto& socket : sockets) {
        // abort closes at once and drops unsent data, so the server sees two hundred ends close
        // together.
        socket->abort();
    }
    ASSERT_TRUE(pumpUntil([&] {
        // Both must hold: at least 200 close lines and no connection left in the map.
        return log_.count("[SRV] server did close connection") >= 200 && server_->connectionsByID().empty();
    }));
    RawClient client(port_);
    ASSERT_TRUE(client.waitFor("welcome|"));
    client.send(kProbe);
    EXPECT_TRUE(client.waitFor(kProbeAnswer));
    EXPECT_FALSE(failed_);
}

TEST_F(UpdateServerTest, ListensOnTheLoopbackAddressOnly) {
    // 127.0.0.2 is on the loopback interface too: a listener on every address would accept it.
    RawClient other(port_, QStringLiteral("127.0.0.2"));
    EXPECT_FALSE(other.waitConnected());
    RawClient local(port_);
    EXPECT_TRUE(local.waitConnected());
}

TEST_F(UpdateServerTest, ASecondListenerOnTheSamePortFails) {
    bool secondFailed = false;
    HVUpdateServer second(port_, [&] { secondFailed = true; });
    second.start();
    // Checked straight after start: the failure is reported through the callback before start
    // returns.
    EXPECT_TRUE(secondFailed);
    EXPECT_TRUE(log_.contains("[SRV] Server failure"));
    RawClient client(port_);
    // The first server keeps serving after the second one failed.
    EXPECT_TRUE(client.waitFor("welcome|"));
}

// Loopback does not separate the users of a machine: a client of another uid (started through
// setpriv, so the test needs root) is closed without a welcome, while one of ours is greeted.
TEST_F(UpdateServerTest, ServesItsOwnUserOnly) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "needs root and setpriv to run a client as another user";
    }
    auto client = [&](bool otherUser) {
        // Reads what the server sends until it closes or the welcome is complete.
        const QString script = QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1 && head -c 8 <&3").arg(port_);
        QStringList words = {QStringLiteral("/bin/bash"), QStringLiteral("-c"), script};
        if (otherUser) {
            // uid and gid 65534 with no supplementary groups, then the bash command after "--".
            words = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                QStringLiteral("--")} +
                    words;
        }
        QProcess process;
        // takeFirst splits off the program: bash, or setpriv when the client runs as the other
        // user.
        process.start(words.takeFirst(), words);
        EXPECT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }));
        return process.readAllStandardOutput();
    };
    // The other user's client reads nothing before the server closes it.
    EXPECT_EQ(client(true), QByteArray());
    EXPECT_TRUE(log_.contains("[SRV] refused a connection of uid 65534"));
    EXPECT_EQ(client(false), QByteArray("welcome|"));
    EXPECT_FALSE(failed_);
}

} // namespace
} // namespace hv
