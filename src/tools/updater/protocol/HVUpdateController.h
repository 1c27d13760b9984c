#pragma once

#include "tools/updater/protocol/HVUpdateClient.h"

#include <memory>

namespace hv {

// What the controller needs of a server: HalvernUpdater's HVUpdateServer provides it. The app has no
// server and never builds one.
class HVUpdateServerRole {
public:
    virtual ~HVUpdateServerRole() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isOnline() const = 0;
};

// The update link's facade, in exactly one role: server (HalvernUpdater -l) or client (the app, and
// HalvernUpdater's console).
class HVUpdateController {
public:
    // Server role: keeps the server and starts it.
    explicit HVUpdateController(std::unique_ptr<HVUpdateServerRole> server);
    // Client role: builds the client towards host:port (1-65535) and starts it at once. The handlers,
    // when given, are installed before the connection starts.
    HVUpdateController(const QString& host, quint16 port,
                       HVUpdateClientConnection::AnswerHandler answers = {},
                       HVUpdateClientConnection::StateHandler states = {});

    HVUpdateServerRole* server() const { return server_.get(); }
    HVUpdateClient* client() const { return client_.get(); }

    void stop();
    bool isServerOnline() const;
    // Client role only; a server answers through its connections.
    void send(HVUpdaterCommandType command, const std::optional<QString>& payload);

private:
    std::unique_ptr<HVUpdateServerRole> server_;
    std::unique_ptr<HVUpdateClient> client_;
};

} // namespace hv
