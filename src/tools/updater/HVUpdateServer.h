#pragma once

#include "tools/updater/HVUpdateServerConnection.h"
#include "tools/updater/protocol/HVUpdateController.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QTcpServer;

namespace hv {

// HalvernUpdater's listener. It listens on 127.0.0.1 only: the update link is local, and whoever can
// reach it can make the machine download and open a package. It serves its own user only: a
// connection whose other end belongs to another user is closed without a welcome.
class HVUpdateServer : public QObject, public HVUpdateServerRole {
public:
    // `onFailure` runs after "[SRV] Server failure" is logged; HalvernUpdater ends itself with status 1
    // there. Port 0 takes any free port (tests); the command line never passes it.
    HVUpdateServer(quint16 port, std::function<void()> onFailure);
    ~HVUpdateServer() override;

    void start() override;
    void stop() override;
    bool isOnline() const override;

    // The port actually listened on.
    quint16 serverPort() const;
    const std::map<int, std::shared_ptr<HVUpdateServerConnection>>& connectionsByID() const {
        return connections_;
    }

private:
    void didAccept();
    void connectionDidStop(const std::shared_ptr<HVUpdateServerConnection>& connection);

    quint16 port_;
    std::function<void()> onFailure_;
    QTcpServer* listener_;
    std::map<int, std::shared_ptr<HVUpdateServerConnection>> connections_;
};

} // namespace hv
