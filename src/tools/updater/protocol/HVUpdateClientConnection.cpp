/*
 * Runs one TCP link to the updater on a private thread. The public methods run on the caller's
 * thread and post closures through post() to the Worker; only the Worker touches the socket and
 * the queued bytes. The Worker holds outgoing bytes until the peer's first message passes the
 * loopback owner check. It then flushes them and hands each read chunk, parsed as one command, to
 * the answer handler. stop(), a failure or the peer closing all end in Worker::stop, and
 * markClosed wakes waitUntilClosed once the socket is unconnected.
 */
#include "tools/updater/protocol/HVUpdateClientConnection.h"

#include "tools/updater/protocol/HVCommandExtractor.h"
#include "tools/updater/protocol/HVLoopbackPeerOwner.h"
#include "tools/updater/protocol/HVUpdaterLog.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <utility>

namespace hv {

// Owns the socket on the connection's thread. Every member runs on that thread.
class HVUpdateClientConnection::Worker : public QObject {
public:
    // Holds the owner by reference; the owner's destructor joins the thread, so no worker code
    // runs after the owner is gone.
    explicit Worker(HVUpdateClientConnection& owner) : owner_(owner) {}

    void start() {
        // Created on the connection's thread with the worker as parent, so the socket shares that
        // thread and is deleted with the worker.
        socket_ = new QTcpSocket(this);
        // Kept so stop() can cut exactly these three reactions; after a stop, socket events no
        // longer drive state, reads or failures.
        handlers_ = {
            QObject::connect(socket_, &QTcpSocket::stateChanged, this,
                             [this](QAbstractSocket::SocketState s) { stateDidChange(s); }),
            QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { receive(); }),
            QObject::connect(socket_, &QTcpSocket::errorOccurred, this,
                             [this](QAbstractSocket::SocketError e) { socketError(e); }),
        };
        // Left out of handlers_, so it survives stop(): once the socket reaches unconnected after
        // a stop, this marks the connection closed.
        QObject::connect(socket_, &QTcpSocket::stateChanged, this, [this] { closedIfStopped(); });
        socket_->connectToHost(owner_.host_, owner_.port_);
    }

    void stop() {
        for (const auto& handler : handlers_) {
            QObject::disconnect(handler);
        }
        handlers_.clear();
        // Set before stopped_ is raised; the handler hears of it only if the state actually
        // changes.
        owner_.setState(State::cancelled);
        stopped_ = true;
        // No socket yet, e.g. a send handled before start(): there is nothing to close, so the
        // connection counts as closed at once.
        if (!socket_) {
            owner_.markClosed();
            return;
        }
        const auto state = socket_->state();
        const bool underWay = state == QAbstractSocket::HostLookupState ||
                              state == QAbstractSocket::ConnectingState ||
                              state == QAbstractSocket::ConnectedState;
        // Still connecting or connected, unverified, with bytes queued: the socket is kept open
        // until the greeting, so those bytes can still go out after the check.
        if (underWay && !verified_ && !pending_.isEmpty()) {
            deliverPendingOnGreeting();
        } else if (state == QAbstractSocket::ConnectedState) {
            socket_->disconnectFromHost(); // writes what is pending, then closes
            // Catches a socket that is already unconnected when the call returns; otherwise the
            // stateChanged reaction set up in start() marks it closed later.
            closedIfStopped();
        } else {
            // Any other case (lookup or connecting with nothing queued or already verified,
            // closing, unconnected): abort drops the socket without waiting.
            socket_->abort();
            closedIfStopped();
        }
    }

    void send(const QByteArray& bytes) {
        // A send after stop, before start or on a closed socket ends the connection instead of
        // being queued.
        const bool usable = socket_ && !stopped_ && socket_->isOpen() &&
                            socket_->state() != QAbstractSocket::UnconnectedState;
        if (!usable) {
            connectionDidFail();
            return;
        }
        if (!verified_) {
            pending_ += bytes; // written once the peer is known to be our updater
            return;
        }
        write(bytes);
    }

private:
    void write(const QByteArray& bytes) {
        // A short write or -1 counts as a failure of the whole connection.
        if (socket_->write(bytes) != bytes.size()) {
            connectionDidFail();
            return;
        }
        // For the log only: the text follows the byte count when decodeUtf8 yields one, else an
        // empty string does.
        const auto text = decodeUtf8(bytes);
        updaterlog::debug(QStringLiteral("[CLI] connection did send, data: ") +
                          updaterlog::describeBytes(bytes) + QStringLiteral(", ") + text.value_or(QString()));
    }

    void stateDidChange(QAbstractSocket::SocketState s) {
        switch (s) {
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            // Host lookup and connecting both map to preparing.
            owner_.setState(State::preparing);
            break;
        case QAbstractSocket::ConnectedState:
            // The peer is judged on its first message: until the updater has accepted, some kernels
            // (Debian 12's) list its end of the connection as root's.
            updaterlog::debug(QStringLiteral("[CLI] connected, waiting for the updater's greeting"));
            break;
        default:
            break;
        }
    }

    // Any local user can listen on the updater's port before the updater does; what such a peer
    // sends (errors, offers, "installLaunched", which ends the app) must not be believed, and it must
    // not learn what we ask. Nothing is written or read before this said yes.
    bool verifyPeer() {
        // Filled by the check with the peer socket's uid when it is found, so the log can name it.
        std::optional<uid_t> peerOwner;
        verified_ = HVLoopbackPeerOwner(owner_.procNet_).isOwnUser(*socket_, &peerOwner);
        if (!verified_) {
            // A rejected peer must never receive what was queued, so the queue is dropped here.
            pending_.clear();
            updaterlog::error(QStringLiteral("[CLI] the update port is held by ") +
                              (peerOwner ? QStringLiteral("uid ") + QString::number(*peerOwner)
                                         : QStringLiteral("an unknown owner")) +
                              QStringLiteral(", not by our updater"));
        }
        return verified_;
    }

    // What was sent before a stop still goes out once the updater has greeted us (to ours only),
    // but the wait is bounded.
    void deliverPendingOnGreeting() {
        // These are made after stop() cleared the regular handlers, so they are the only reactions
        // left. Each message triggers a close. Only the first message runs the check, and the
        // queue is flushed only if the check passes.
        QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] {
            if (!verified_ && verifyPeer())
                writePending();
            socket_->disconnectFromHost();
        });
        // An error during the wait drops the socket; the resulting unconnected state then marks
        // the connection closed.
        QObject::connect(socket_, &QTcpSocket::errorOccurred, this, [this] { socket_->abort(); });
        // Bounds the wait: after 5000 ms the socket is aborted whether or not the greeting came.
        QTimer::singleShot(5000, this, [this] { socket_->abort(); });
    }

    void writePending() {
        // std::exchange empties pending_ before the write, so a second flush cannot send the same
        // bytes again.
        const QByteArray pending = std::exchange(pending_, {});
        if (!pending.isEmpty())
            write(pending);
    }

    void receive() {
        // The first bytes to arrive are the greeting: they trigger the peer check, and are then
        // read below like any other message.
        if (socket_ && !verified_ && !stopped_ && socket_->bytesAvailable() > 0) {
            if (!verifyPeer()) {
                // failed is reported first; the stop that connectionDidFail triggers then moves
                // the state to cancelled.
                owner_.setState(State::failed);
                connectionDidFail();
                return;
            }
            owner_.setState(State::ready);
            updaterlog::debug(QStringLiteral("[CLI] Client connection ready"));
            writePending();
        }
        while (socket_ && verified_ && socket_->bytesAvailable() > 0) {
            // Each read takes at most kUpdaterMaxChunk bytes and is treated as one message; e.g.
            // 70000 waiting bytes become two reads of 65536 and 4464 bytes.
            answerCommand(socket_->read(kUpdaterMaxChunk));
            // The answer handler or a failed write may have stopped the connection; reading on
            // would deliver answers after the stop.
            if (stopped_) {
                return;
            }
        }
    }

    void socketError(QAbstractSocket::SocketError error) {
        // The peer closing is a normal end: whatever is still buffered is read first, and only
        // then is the link ended.
        if (error == QAbstractSocket::RemoteHostClosedError) {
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
        // Any other socket error is a failure: the state becomes failed, then the connection
        // stops.
        owner_.setState(State::failed);
        connectionDidFail();
    }

    void answerCommand(const QByteArray& chunk) {
        // Each chunk is parsed on its own into a command and a payload.
        HVCommandExtractor extractor(chunk);
        switch (extractor.command()) {
        case HVUpdaterCommandType::welcome:
            updaterlog::debug(QStringLiteral("[CLI] Welcome!"));
            break;
        case HVUpdaterCommandType::updateCanBeInstalled:
            updaterlog::debug(QStringLiteral("[CLI] Update ready to be installed!"));
            break;
        case HVUpdaterCommandType::installLaunched:
            updaterlog::debug(QStringLiteral("[CLI] Installation was launched"));
            break;
        case HVUpdaterCommandType::error:
            updaterlog::debug(QStringLiteral("[CLI] Error!"));
            break;
        // Every other command (download, installUpdate, unknown) is only logged and never reaches
        // the answer handler.
        default:
            updaterlog::debug(QStringLiteral("[CLI] Unhandled command ") + commandName(extractor.command()));
            return;
        }
        // The handler may be empty (the console client), in which case answers are only logged.
        if (owner_.answerHandler_) {
            owner_.answerHandler_(extractor.command(), extractor.payload());
        }
    }

    void connectionDidEnd() {
        updaterlog::debug(QStringLiteral("[CLI] connection did end"));
        // Reached on the connection thread, so owner_.stop() runs Worker::stop directly rather
        // than posting it.
        owner_.stop();
    }

    void connectionDidFail() {
        updaterlog::error(QStringLiteral("[CLI] connection did fail"));
        owner_.stop();
    }

    void closedIfStopped() {
        // Closed only once stopped and the socket is absent or unconnected; a state change before
        // stop() marks nothing.
        if (stopped_ && (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState)) {
            owner_.markClosed();
        }
    }

    HVUpdateClientConnection& owner_;
    QTcpSocket* socket_ = nullptr;
    std::vector<QMetaObject::Connection> handlers_;
    bool stopped_ = false;
    bool verified_ = false; // the peer is a socket of our own user, judged on its first message
    QByteArray pending_;    // sent before the peer was checked
};

HVUpdateClientConnection::HVUpdateClientConnection(QString host, quint16 port, std::filesystem::path procNet)
    : host_(std::move(host)), port_(port), procNet_(std::move(procNet)),
      thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("Client connection Q"));
    // Built without a parent so it can move to thread_; deleteLater removes it, with its socket,
    // when the thread finishes.
    worker_ = new Worker(*this);
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    // The thread's event loop starts now, but nothing connects until start() posts the worker's
    // start.
    thread_->start();
}

HVUpdateClientConnection::~HVUpdateClientConnection() {
    // Ends the event loop and waits, so no posted closure or socket event can still reach this
    // object afterwards.
    thread_->quit();
    thread_->wait();
}

void HVUpdateClientConnection::setAnswerHandler(AnswerHandler handler) {
    answerHandler_ = std::move(handler);
}

void HVUpdateClientConnection::setStateHandler(StateHandler handler) {
    stateHandler_ = std::move(handler);
}

void HVUpdateClientConnection::setState(State state) {
    // exchange returns the previous state, so the handler fires only on a real change; lookup then
    // connecting reports preparing once.
    if (state_.exchange(state) != state && stateHandler_) {
        stateHandler_(state);
    }
}

void HVUpdateClientConnection::post(std::function<void()> work) {
    // Queued to the worker's thread; closures run in the order posted, so a send() posted after
    // start() finds the socket created.
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

void HVUpdateClientConnection::start() {
    updaterlog::debug(QStringLiteral("[CLI] connection will start"));
    {
        std::lock_guard lock(closedMutex_);
        // Set before posting, so a waitUntilClosed() that follows start() waits for a real close
        // instead of returning at once.
        started_ = true;
    }
    post([this] { worker_->start(); });
}

void HVUpdateClientConnection::stop() {
    updaterlog::debug(QStringLiteral("[CLI] connection will stop"));
    // On the connection thread (handlers, failures) stop runs at once, so stopped_ is set before
    // the running receive loop checks it.
    if (QThread::currentThread() == thread_.get()) {
        worker_->stop();
    } else {
        post([this] { worker_->stop(); });
    }
}

void HVUpdateClientConnection::send(HVUpdaterCommandType command, const std::optional<QString>& payload) {
    // Encoded on the caller's thread; the closure takes the bytes by move.
    QByteArray bytes = encodeUpdaterMessage(command, payload);
    post([this, bytes = std::move(bytes)] { worker_->send(bytes); });
}

void HVUpdateClientConnection::markClosed() {
    std::lock_guard lock(closedMutex_);
    closed_ = true;
    closedChanged_.notify_all();
}

bool HVUpdateClientConnection::waitUntilClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(closedMutex_);
    // True once closed or when start() was never called; false if the timeout passes first.
    return closedChanged_.wait_for(lock, timeout, [this] { return closed_ || !started_; });
}

} // namespace hv
