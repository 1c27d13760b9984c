#pragma once
// The status of this user's tunnel in one sentence, the same wherever it is said: the tray icon's
// tool tip and what a screen reader is told when it changes.

#include "vpn/TunnelStatus.h"

#include <QString>

namespace hv {
class HVAppManager;
}

namespace hv::ui::HVTunnelStatusText {

// "Connected to Austria", "Connecting...", "Not connected", ...
QString sentence(HVAppManager& app, TunnelStatus status);
// Said while the tunnel is up and the network is gone.
QString waitingForNetwork();

} // namespace hv::ui::HVTunnelStatusText
