#pragma once

#include "tools/updater/protocol/HVUpdateClientConnection.h"

#include <memory>

namespace hv {

// The client end of the update link: an endpoint and the one connection to it.
class HVUpdateClient {
public:
    // The port must be 1-65535.
    HVUpdateClient(QString host, quint16 port);

    const QString& host() const { return host_; }
    quint16 port() const { return port_; }
    HVUpdateClientConnection& connection() { return *connection_; }

    bool isServerOnline() const { return connection_->isServerOnline(); }
    void start();
    void stop() { connection_->stop(); }
    void send(HVUpdaterCommandType command, const std::optional<QString>& payload) {
        connection_->send(command, payload);
    }

private:
    QString host_;
    quint16 port_;
    std::unique_ptr<HVUpdateClientConnection> connection_;
};

} // namespace hv
