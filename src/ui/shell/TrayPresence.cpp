/*
 * Reports whether a tray host exists. Qt's answer is read again each time the
 * StatusNotifierWatcher name changes owner on the session bus, and availabilityChanged is emitted
 * only when the answer differs from the last one seen.
 */
#include "ui/shell/TrayPresence.h"

#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>

namespace hv::ui {

TrayPresenceSystem::TrayPresenceSystem(QObject* parent) : TrayPresence(parent), last_(available()) {
    // Tray hosts come and go on the session bus; without one none can come.
    if (!SessionBus::mayExist())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        const bool now = available();
        // An owner change that leaves the answer as it was emits nothing.
        if (now != last_) {
            last_ = now;
            emit availabilityChanged(now);
        }
    });
}

bool TrayPresenceSystem::available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace hv::ui
