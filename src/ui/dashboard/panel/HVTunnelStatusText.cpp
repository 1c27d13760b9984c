/*
 * Turns a tunnel status into one translated sentence. For an active tunnel it asks
 * HVSelectedLocationLabel for the location text, so the place named matches the selected-location
 * button.
 */
#include "ui/dashboard/panel/HVTunnelStatusText.h"

#include "app/HVAppManager.h"
#include "ui/dashboard/panel/HVSelectedLocationLabel.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVVPNManager.h"

#include <QCoreApplication>

namespace hv::ui::HVTunnelStatusText {

namespace {
// The translation context is the fixed name HVTunnelStatusText, because these free functions have
// no class to supply it.
QString tr(const char* text) {
    return QCoreApplication::translate("HVTunnelStatusText", text);
}
} // namespace

QString sentence(HVAppManager& app, TunnelStatus status) {
    switch (status) {
    case TunnelStatus::active: {
        const QString location = HVSelectedLocationLabel::forChoice(
                                     app.vpnManager().config.get(), app.serverManager().automaticServer.get(),
                                     status, app.serverManager().isStateSelection())
                                     .text;
        // An active tunnel with no known location, such as one with no config, says just
        // Connected.
        return location.isEmpty() ? tr("Connected") : tr("Connected to %1").arg(location);
    }
    case TunnelStatus::activating:
        return tr("Connecting...");
    case TunnelStatus::deactivating:
    case TunnelStatus::waiting:
        return tr("Disconnecting...");
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
        return tr("Reconnecting...");
    // Inactive leaves the switch and gets the sentence below.
    case TunnelStatus::inactive:
        break;
    }
    return tr("Not connected");
}

QString waitingForNetwork() {
    return tr("Waiting for the network");
}

} // namespace hv::ui::HVTunnelStatusText
