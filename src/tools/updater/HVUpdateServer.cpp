/*
 * Accepts loopback TCP connections for the updater and refuses peers owned by another user. Each
 * accepted connection is kept in connections_ by id until its stop callback removes it. start
 * connects the accept handler and listens, calling onFailure_ when listening fails. stop
 * disconnects the listener, closes it and stops every connection without letting them call back.
 */
#include "tools/updater/HVUpdateServer.h"

#include "tools/updater/protocol/HVLoopbackPeerOwner.h"
#include "tools/updater/protocol/HVUpdaterLog.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <unistd.h>

namespace hv {

HVUpdateServer::HVUpdateServer(quint16 port, std::function<void()> onFailure)
    : port_(port), onFailure_(std::move(onFailure)), listener_(new QTcpServer(this)) {
    listener_->setListenBacklogSize(128);
}

HVUpdateServer::~HVUpdateServer() {
    stop();
}

void HVUpdateServer::start() {
    updaterlog::info(QStringLiteral("[SRV] Server starting"));
    connect(listener_, &QTcpServer::newConnection, this, [this] { didAccept(); });
    // LocalHost is the IPv4 loopback address only, so nothing off this machine can connect.
    if (!listener_->listen(QHostAddress::LocalHost, port_)) {
        updaterlog::error(QStringLiteral("[SRV] Server failure"));
        if (onFailure_) {
            onFailure_();
        }
        return;
    }
    updaterlog::info(QStringLiteral("[SRV] Server ready"));
}

void HVUpdateServer::stop() {
    disconnect(listener_, nullptr, this, nullptr);
    listener_->close();
    // The map is swapped out before the loop, so nothing can change it during iteration. Clearing
    // each didStopCallback keeps connectionDidStop from running for connections the server is
    // dropping itself.
    auto connections = std::exchange(connections_, {});
    for (auto& [id, connection] : connections) {
        connection->didStopCallback = nullptr;
        connection->stop();
    }
}

bool HVUpdateServer::isOnline() const {
    return listener_->isListening();
}

quint16 HVUpdateServer::serverPort() const {
    return listener_->serverPort();
}

void HVUpdateServer::didAccept() {
    // A single newConnection signal may stand for several queued sockets, so the loop takes them
    // until none is left.
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
        // Another user of this machine reaches the port as easily as ours does; it must not have
        // packages downloaded into our Downloads and opened as us.
        std::optional<uid_t> owner;
        if (!HVLoopbackPeerOwner().isOwnUser(*socket, &owner)) {
            updaterlog::error(QStringLiteral("[SRV] refused a connection of ") +
                              (owner ? QStringLiteral("uid ") + QString::number(*owner)
                                     : QStringLiteral("an unknown owner")));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<HVUpdateServerConnection>(socket);
        connections_[connection->id()] = connection;
        // The map holds the strong reference. The callback captures only a weak one, so it does
        // not keep its own connection alive.
        std::weak_ptr<HVUpdateServerConnection> weak = connection;
        connection->didStopCallback = [this, weak](const std::optional<HVError>&) {
            if (auto stopped = weak.lock()) {
                connectionDidStop(stopped);
            }
        };
        connection->start();
        // The welcome goes out as soon as the connection starts, before the client has sent
        // anything.
        connection->send(HVUpdaterCommandType::welcome, std::nullopt);
        updaterlog::info(QStringLiteral("[SRV] server did open connection ") +
                         QString::number(connection->id()));
    }
}

void HVUpdateServer::connectionDidStop(const std::shared_ptr<HVUpdateServerConnection>& connection) {
    connections_.erase(connection->id());
    updaterlog::info(QStringLiteral("[SRV] server did close connection ") +
                     QString::number(connection->id()));
    // The connection may be the caller on the stack: it goes only once the event loop is back.
    QMetaObject::invokeMethod(
        this, [keep = connection] {}, Qt::QueuedConnection);
}

} // namespace hv
