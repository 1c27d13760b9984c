#include "ui/shell/RunningInstance.h"

#include "common/Log.h"
#include "common/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>

namespace hv::ui {

namespace {
constexpr int kConnectWaitMs = 1000;
}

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

RunningInstance::~RunningInstance() = default;

QString RunningInstance::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("halvern.instance"));
    return QString::fromStdString((Paths::dataHome() / "Halvern" / "instance").string());
}

bool RunningInstance::claim() {
    QDir().mkpath(QFileInfo(socketPath_).absolutePath());
    // Two launches at the same moment must not both find nobody and both listen.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.lock();

    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(kConnectWaitMs)) {
        logInfo("[RunningInstance] -> Halvern is already running; asking it to show its window");
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket left by an instance that crashed is in the way of listening.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_))
        logWarning("[RunningInstance] -> cannot listen on " + socketPath_.toStdString() + ": " +
                   server_.errorString().toStdString() + "; a later launch will start a second instance");
    return true;
}

} // namespace hv::ui
