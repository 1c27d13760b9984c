/*
 * Fronts the update link in one role at a time: the server role holds an HVUpdateServerRole and
 * starts it, and the client role builds and starts an HVUpdateClient. stop() and isServerOnline()
 * pass through to whichever role is present.
 */
#include "tools/updater/protocol/HVUpdateController.h"

namespace hv {

HVUpdateController::HVUpdateController(std::unique_ptr<HVUpdateServerRole> server)
    : server_(std::move(server)) {
    server_->start();
}

HVUpdateController::HVUpdateController(const QString& host, quint16 port,
                                       HVUpdateClientConnection::AnswerHandler answers,
                                       HVUpdateClientConnection::StateHandler states)
    : client_(std::make_unique<HVUpdateClient>(host, port)) {
    // Handlers are installed before start(), so no state change or answer from the connection
    // thread is missed.
    client_->connection().setAnswerHandler(std::move(answers));
    client_->connection().setStateHandler(std::move(states));
    client_->start();
}

void HVUpdateController::stop() {
    if (server_) {
        server_->stop();
    }
    if (client_) {
        client_->stop();
    }
}

bool HVUpdateController::isServerOnline() const {
    if (server_) {
        return server_->isOnline();
    }
    // Client role: online only once the connection is ready; with neither role, false.
    return client_ && client_->isServerOnline();
}

void HVUpdateController::send(HVUpdaterCommandType command, const std::optional<QString>& payload) {
    // In the server role there is no client, so the message is dropped.
    if (client_) {
        client_->send(command, payload);
    }
}

} // namespace hv
