/*
 * Reads the name of the joined Wi-Fi network from NetworkManager over the system bus. It lists the
 * devices, takes the first whose type is Wi-Fi, follows its active access point and returns that
 * point's Ssid bytes. A missing bus, interface or reply gives nothing.
 */
#include "platform/NetworkManagerBus.h"
#include "platform/WifiNetworkName.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace hv {

namespace {

using networkmanager::deviceTypeWifi;
using networkmanager::service;

class WifiNetworkNameNetworkManager final : public WifiNetworkName {
public:
    std::optional<std::string> currentSsid() const override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return std::nullopt;
        QDBusInterface manager(service, QStringLiteral("/org/freedesktop/NetworkManager"), service, bus);
        if (!manager.isValid())
            return std::nullopt;
        const QDBusReply<QList<QDBusObjectPath>> devices = manager.call(QStringLiteral("GetDevices"));
        if (!devices.isValid())
            return std::nullopt;
        for (const auto& path : devices.value()) {
            QDBusInterface device(service, path.path(),
                                  QStringLiteral("org.freedesktop.NetworkManager.Device"), bus);
            // Only the first Wi-Fi device is asked: every path after this check returns, so a
            // second Wi-Fi device is never looked at.
            if (device.property("DeviceType").toUInt() != deviceTypeWifi)
                continue;
            QDBusInterface wireless(service, path.path(),
                                    QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"), bus);
            const auto point = wireless.property("ActiveAccessPoint").value<QDBusObjectPath>();
            // "/" is the object path NetworkManager reports when no access point is active.
            if (point.path().isEmpty() || point.path() == QStringLiteral("/"))
                return std::nullopt;
            QDBusInterface access(service, point.path(),
                                  QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"), bus);
            const QByteArray ssid = access.property("Ssid").toByteArray();
            if (ssid.isEmpty())
                return std::nullopt;
            // The SSID bytes are returned as they are, with no text decoding.
            return ssid.toStdString();
        }
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<WifiNetworkName> WifiNetworkName::system() {
    return std::make_unique<WifiNetworkNameNetworkManager>();
}

} // namespace hv
