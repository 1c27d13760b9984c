/*
 * Wraps one accepted socket and answers what the client sends. start() hooks readyRead and
 * errorOccurred, and receive() feeds each read chunk to answerCommand(). answerCommand() parses
 * the chunk with HVCommandExtractor and passes a download to HVDownloadController, or an
 * installation to a new HVPackageInstaller, with this connection as the delegate. Their results
 * come back through the delegate methods, which answer the client with send(). stop() ends every
 * path: it drops the handlers, sets stopped_, closes the socket and runs didStopCallback at most
 * once. shared_from_this() and weak_from_this() need the object to be held by a shared_ptr before
 * start() or any command.
 */
#include "tools/updater/HVUpdateServerConnection.h"

#include "tools/updater/HVDownloadController.h"
#include "tools/updater/HVPackageInstaller.h"
#include "tools/updater/protocol/HVCommandExtractor.h"
#include "tools/updater/protocol/HVUpdaterLog.h"

#include <QTcpSocket>
#include <atomic>

namespace hv {

namespace {

// Post-increment hands out 0, 1, 2, …; being atomic, no two connections get the same id.
std::atomic<int> nextID{0};

} // namespace

HVUpdateServerConnection::HVUpdateServerConnection(QTcpSocket* socket) : id_(nextID++), socket_(socket) {
    // As the socket's parent, this connection makes Qt delete the socket along with it.
    socket_->setParent(this);
}

HVUpdateServerConnection::~HVUpdateServerConnection() = default;

QString HVUpdateServerConnection::prefix() const {
    return QStringLiteral("[SRV] connection ") + QString::number(id_);
}

void HVUpdateServerConnection::start() {
    updaterlog::debug(prefix() + QStringLiteral(" will start"));
    handlers_ = {
        connect(socket_, &QTcpSocket::readyRead, this, [this] { receive(); }),
        connect(socket_, &QTcpSocket::errorOccurred, this, [this] { socketError(); }),
    };
    // The socket is connected already; report it ready from the event loop, as a fresh connection would.
    std::weak_ptr<HVUpdateServerConnection> weak = weak_from_this();
    // Queued, so "ready" is logged only after start() returns; the weak pointer turns the call
    // into nothing once the connection is freed or stopped.
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (auto self = weak.lock(); self && !self->stopped_) {
                updaterlog::debug(self->prefix() + QStringLiteral(" ready"));
            }
        },
        Qt::QueuedConnection);
    // Bytes that came before readyRead was connected raise no new signal, so a queued receive()
    // drains them; `this` as context makes Qt drop the call if the connection is deleted first.
    if (socket_->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(
            this, [this] { receive(); }, Qt::QueuedConnection);
    }
}

void HVUpdateServerConnection::stop() {
    updaterlog::debug(prefix() + QStringLiteral(" will stop"));
    // Dropping the handlers first keeps receive() and socketError() from running again while the
    // socket closes.
    for (const auto& handler : handlers_) {
        disconnect(handler);
    }
    handlers_.clear();
    stopped_ = true;
    // disconnectFromHost() closes after pending writes go out; abort() drops the socket at once
    // when it is not connected.
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->disconnectFromHost(); // an answer just written still goes out
    } else {
        socket_->abort();
    }
    // Clearing the callback before calling it means a repeated stop(), or one made from inside the
    // callback, never runs it twice.
    if (auto callback = std::exchange(didStopCallback, nullptr)) {
        callback(std::nullopt);
    }
}

void HVUpdateServerConnection::send(HVUpdaterCommandType command, const std::optional<QString>& payload) {
    const QByteArray bytes = encodeUpdaterMessage(command, payload);
    // A stopped or disconnected socket, or a write shorter than the message, ends the connection
    // instead of sending.
    if (stopped_ || socket_->state() != QAbstractSocket::ConnectedState ||
        socket_->write(bytes) != bytes.size()) {
        connectionDidFail(QStringLiteral("the connection is closed"));
        return;
    }
    // Holds nothing when the bytes are not valid UTF-8; the log then shows "-".
    const auto text = decodeUtf8(bytes);
    // Logged from the event loop, after the lines of whatever sent it, as a send completion would be.
    std::weak_ptr<HVUpdateServerConnection> weak = weak_from_this();
    QString line = prefix() + QStringLiteral(" did send, data: ") + updaterlog::describeBytes(bytes) +
                   QStringLiteral(", ") + text.value_or(QStringLiteral("-"));
    // The line is built now and captured by value, so the queued log does not read this
    // connection.
    QMetaObject::invokeMethod(
        this, [line] { updaterlog::debug(line); }, Qt::QueuedConnection);
}

void HVUpdateServerConnection::receive() {
    // Each read of up to kUpdaterMaxChunk bytes is treated as one message; stopped_ is checked on
    // every pass because a handler may stop the connection.
    while (!stopped_ && socket_->bytesAvailable() > 0) {
        answerCommand(socket_->read(kUpdaterMaxChunk));
    }
}

void HVUpdateServerConnection::socketError() {
    if (stopped_) {
        return;
    }
    // On a remote close, buffered bytes are answered first. Then an empty chunk goes through
    // answerCommand(), which parses as unknown, and the connection ends normally. Any other error
    // is a failure carrying Qt's error text.
    if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
        receive();
        if (stopped_) {
            return;
        }
        answerCommand(QByteArray()); // the closing receive carries no bytes
        if (!stopped_) {
            connectionDidEnd();
        }
        return;
    }
    connectionDidFail(socket_->errorString());
}

// A fresh extractor per chunk: nothing carries over from one chunk to the next.
void HVUpdateServerConnection::answerCommand(const QByteArray& chunk) {
    HVCommandExtractor extractor(chunk);
    switch (extractor.command()) {
    case HVUpdaterCommandType::welcome:
        updaterlog::debug(QStringLiteral("[SRV] Welcome!"));
        break;
    case HVUpdaterCommandType::download:
        updaterlog::debug(QStringLiteral("[SRV] Download!"));
        HVDownloadController::handleDownload(extractor.payload(), shared_from_this());
        break;
    case HVUpdaterCommandType::installUpdate: {
        updaterlog::debug(QStringLiteral("[SRV] Install Update!"));
        auto* installer = new HVPackageInstaller(extractor.payload());
        installer->setDelegate(shared_from_this());
        installer->install();
        break;
    }
    // Unknown commands, including empty or undecodable chunks, are only logged; the connection
    // stays open.
    default:
        updaterlog::debug(QStringLiteral("[SRV] Unhandled command ") + commandName(extractor.command()));
        break;
    }
}

void HVUpdateServerConnection::connectionDidFail(const QString& error) {
    updaterlog::debug(prefix() + QStringLiteral(" did fail, error: ") + error);
    stop();
}

// The normal end after the client closed its side; it stops just as a failure does, but logs
// differently.
void HVUpdateServerConnection::connectionDidEnd() {
    updaterlog::debug(prefix() + QStringLiteral(" did end"));
    stop();
}

// On success the client is told which version can now be installed.
void HVUpdateServerConnection::downlaodSucceeded(const QString& versionName,
                                                 const std::filesystem::path& downloadPath) {
    updaterlog::debug(QStringLiteral("[SRV] Download succeeded for version ") + versionName +
                      QStringLiteral(" at path ") + QString::fromStdString(downloadPath.string()));
    send(HVUpdaterCommandType::updateCanBeInstalled, versionName);
}

// The error's localized description becomes the payload of an error message.
void HVUpdateServerConnection::downloadFailed(const HVError& error) {
    updaterlog::error(QStringLiteral("[SRV] Download failed"));
    send(HVUpdaterCommandType::error, QString::fromStdString(error.localizedDescription()));
}

// A launched installation is reported with no payload.
void HVUpdateServerConnection::installationLaunched() {
    send(HVUpdaterCommandType::installLaunched, std::nullopt);
}

// Same reply shape as a failed download: an error message carrying the description.
void HVUpdateServerConnection::installationFailed(const HVError& error) {
    updaterlog::error(QStringLiteral("[SRV] Installation failed"));
    send(HVUpdaterCommandType::error, QString::fromStdString(error.localizedDescription()));
}

} // namespace hv
