#pragma once

#include "platform/NetworkReachability.h"

#include <QObject>
#include <QTimer>

namespace hv {

// QNetworkInformation when a backend loads (NetworkManager on most desktops); otherwise the
// kernel's default route, looked at every 5 s. Create on the main thread.
class NetworkReachabilityQt final : public QObject, public NetworkReachability {
public:
    NetworkReachabilityQt();

    bool isSatisfied() const override;
    ConnectionKind connectionKind() const override;
    void setPathHandler(PathHandler handler) override;

    // Whether /proc/net/route (or the given file) names a default route.
    static bool hasDefaultRoute(const std::string& routeFile = "/proc/net/route");

private:
    void deliver(bool satisfied);

    bool qtBackend_ = false;
    bool lastSatisfied_ = true;
    QTimer poll_;
    PathHandler handler_;
};

} // namespace hv
