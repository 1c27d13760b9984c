/*
 * Implements NetworkReachability over QNetworkInformation, with a 5-second poll of the kernel
 * route table when no backend supporting reachability loads. start() picks the source once;
 * isSatisfied() and connectionKind() call it lazily. Both sources feed deliver(), which records
 * lastSatisfied_ and calls the handler.
 */
#include "platform/NetworkReachabilityQt.h"

#include <QNetworkInformation>
#include <fstream>
#include <sstream>

namespace hv {

std::string NetworkReachability::describe(ConnectionKind kind) {
    switch (kind) {
    case ConnectionKind::none:
        return "No Connection";
    case ConnectionKind::wifi:
        return "WiFi";
    case ConnectionKind::ethernet:
        return "Ethernet";
    case ConnectionKind::other:
        return "Cellular/Other";
    }
    // Reached only for a value outside the enum's named kinds.
    return "No Connection";
}

std::unique_ptr<NetworkReachability> NetworkReachability::system() {
    return std::make_unique<NetworkReachabilityQt>();
}

namespace {
// Local and Disconnected read as unreachable; Site counts as reachable.
bool reachable(QNetworkInformation::Reachability r) {
    // A backend that cannot tell says Unknown: that must not read as "offline".
    return r == QNetworkInformation::Reachability::Online ||
           r == QNetworkInformation::Reachability::Unknown || r == QNetworkInformation::Reachability::Site;
}
} // namespace

NetworkReachabilityQt::NetworkReachabilityQt() = default;

void NetworkReachabilityQt::start() {
    if (started_)
        return;
    // Set before any work, so the isSatisfied() call at the end re-enters start() and returns at
    // once instead of recursing.
    started_ = true;
    qtBackend_ = QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance() &&
                 QNetworkInformation::instance()->supports(QNetworkInformation::Feature::Reachability);
    if (qtBackend_) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability r) { deliver(reachable(r)); });
    } else {
        poll_.setInterval(5000);
        // Only changes are delivered: each poll compares the route table with lastSatisfied_, so
        // an unchanged result calls nothing.
        connect(&poll_, &QTimer::timeout, this, [this] {
            const bool now = hasDefaultRoute();
            if (now != lastSatisfied_)
                deliver(now);
        });
        poll_.start();
    }
    // Seeds the comparison the poll makes; the Qt path delivers every reachabilityChanged signal
    // without comparing.
    lastSatisfied_ = isSatisfied();
}

bool NetworkReachabilityQt::isSatisfied() const {
    const_cast<NetworkReachabilityQt*>(this)->start();
    if (qtBackend_)
        return reachable(QNetworkInformation::instance()->reachability());
    return hasDefaultRoute();
}

NetworkReachability::ConnectionKind NetworkReachabilityQt::connectionKind() const {
    if (!isSatisfied()) // starts the watch when nothing has yet
        return ConnectionKind::none;
    // With no transport information, a working path is reported as ethernet, as is
    // TransportMedium::Unknown below.
    if (!qtBackend_ ||
        !QNetworkInformation::instance()->supports(QNetworkInformation::Feature::TransportMedium))
        return ConnectionKind::ethernet;
    switch (QNetworkInformation::instance()->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionKind::wifi;
    case QNetworkInformation::TransportMedium::Ethernet:
    case QNetworkInformation::TransportMedium::Unknown:
        return ConnectionKind::ethernet;
    default:
        return ConnectionKind::other;
    }
}

void NetworkReachabilityQt::setPathHandler(PathHandler handler) {
    handler_ = std::move(handler);
}

void NetworkReachabilityQt::deliver(bool satisfied) {
    lastSatisfied_ = satisfied;
    if (handler_)
        handler_(satisfied);
}

// A missing or unreadable file yields no lines and so false. The first line is the column header
// and is skipped. A row whose Destination column is 00000000 is a default route.
bool NetworkReachabilityQt::hasDefaultRoute(const std::string& routeFile) {
    std::ifstream in(routeFile);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (fields >> iface >> destination >> gateway >> flags && destination == "00000000")
            return true;
    }
    return false;
}

} // namespace hv
