/*
 * Starts the client's single update connection from the stored host and port, with a log line
 * before the connection starts.
 */
#include "tools/updater/protocol/HVUpdateClient.h"

#include "tools/updater/protocol/HVUpdaterLog.h"

namespace hv {

// connection_ reads host_ and port_, not the moved-from parameter; the members are declared in
// that order, so they are already set.
HVUpdateClient::HVUpdateClient(QString host, quint16 port)
    : host_(std::move(host)), port_(port),
      connection_(std::make_unique<HVUpdateClientConnection>(host_, port_)) {}

void HVUpdateClient::start() {
    updaterlog::debug(QStringLiteral("[CLI] Client started"));
    connection_->start();
}

} // namespace hv
