#include "common/Log.h"
#include "platform/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace hv {

namespace {

class DesktopNotifierFreedesktop final : public DesktopNotifier {
public:
    void post(const std::string& title, const std::string& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            logInfo("[Notifications] -> no session bus; not shown: " + title);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // app name, replaces id, icon, summary, body, actions, hints, timeout (-1: the server's)
        call << QCoreApplication::applicationName() << 0u << QString() << QString::fromStdString(title)
             << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
        // Asynchronous: a slow or missing daemon never holds up the window.
        bus.asyncCall(call);
    }
};

} // namespace

std::shared_ptr<DesktopNotifier> DesktopNotifier::system() {
    return std::make_shared<DesktopNotifierFreedesktop>();
}

} // namespace hv
