#pragma once

#include "platform/NetworkReachability.h"

#include <QObject>
#include <QTimer>

namespace hv {

// QNetworkInformation when a backend loads (NetworkManager on most desktops); otherwise the
// kernel's default route, looked at every 5 s. Create on the main thread. The backend (a plugin
// that talks to NetworkManager over D-Bus) loads at start() or at the first question, whichever
// comes first, so that the application can show its window before.
class NetworkReachabilityQt final : public QObject, public NetworkReachability {
public:
    NetworkReachabilityQt();

    void start() override;
    bool isSatisfied() const override;
    ConnectionKind connectionKind() const override;
    void setPathHandler(PathHandler handler) override;

    // Whether /proc/net/route (or the given file) names a default route.
    static bool hasDefaultRoute(const std::string& routeFile = "/proc/net/route");

private:
    void deliver(bool satisfied);

    bool started_ = false;
    bool qtBackend_ = false;
    bool lastSatisfied_ = true;
    QTimer poll_;
    PathHandler handler_;
};

} // namespace hv
