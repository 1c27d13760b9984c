#include "ui/shell/RunningInstance.h"

#include "common/Log.h"
#include "common/Paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace hv::ui {

namespace {
constexpr int kConnectWaitMs = 1000;
// How long a launch waits for a running instance that holds the lock to answer: it may have taken
// the lock and not listen yet.
constexpr int kAnswerWaitMs = 3000;
} // namespace

RunningInstance::RunningInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            socket->disconnectFromServer();
            socket->deleteLater();
            emit reopenRequested();
        }
    });
}

RunningInstance::~RunningInstance() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString RunningInstance::defaultSocketPath() {
    return QString::fromStdString((Paths::home() / ".local" / "share" / "Halvern" / "instance").string());
}

bool RunningInstance::askForTheWindow() {
    const QDeadlineTimer deadline(kAnswerWaitMs);
    do {
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (probe.waitForConnected(kConnectWaitMs)) {
            probe.disconnectFromServer();
            return true;
        }
        // Not listening yet, or its socket's file was just replaced: once more, soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (!deadline.hasExpired());
    return false;
}

bool RunningInstance::isSole() const {
    return lockFd_ >= 0;
}

bool RunningInstance::claim() {
    QDir().mkpath(QFileInfo(socketPath_).absolutePath());
    const QByteArray lockPath = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        logWarning("[RunningInstance] -> cannot open " + lockPath.toStdString() + ": " +
                   std::strerror(errno) + "; a later launch will start a second instance");
    } else if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Held by a running instance (the kernel lets go of a dead one's by itself).
        ::close(lockFd_);
        lockFd_ = -1;
        if (askForTheWindow())
            logInfo("[RunningInstance] -> Halvern is already running; asking it to show its window");
        else
            logWarning("[RunningInstance] -> Halvern is already running but does not answer; ending");
        return false;
    }
    // Nobody holds the lock, so nobody listens: a socket's file left by an instance that crashed is
    // in the way of listening.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_))
        logWarning("[RunningInstance] -> cannot listen on " + socketPath_.toStdString() + ": " +
                   server_.errorString().toStdString() + "; a later launch will not bring this window up");
    return true;
}

} // namespace hv::ui
