/*
 * Scans for Wi-Fi networks through NetworkManager on the system bus. firstWifiDevice picks the
 * first device of Wi-Fi type and keeps its object path and interface name. scan() then asks that
 * device for a scan, waits for its LastScan stamp to change, and reads every access point it
 * knows. Each scan builds its own D-Bus interfaces and keeps no state between calls.
 */
#include "platform/WifiScannerNetworkManager.h"

#include "platform/NetworkManagerBus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>
#include <chrono>
#include <thread>

namespace hv {

namespace {
using networkmanager::deviceTypeWifi;
using networkmanager::service;
// A scan normally finishes within a few seconds; after this the access points known so far count.
constexpr auto scanWait = std::chrono::seconds(15);

// Used only to tell a new scan from the previous one, by comparing the value before and after the
// request.
qint64 lastScan(QDBusInterface& wireless) {
    return wireless.property("LastScan").toLongLong();
}
} // namespace

std::unique_ptr<WifiScanner> WifiScanner::systemDefault() {
    return WifiScannerNetworkManager::firstWifiDevice();
}

std::unique_ptr<WifiScannerNetworkManager> WifiScannerNetworkManager::firstWifiDevice() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return nullptr;
    }
    QDBusInterface manager(service, QStringLiteral("/org/freedesktop/NetworkManager"), service, bus);
    if (!manager.isValid()) {
        return nullptr;
    }
    const QDBusReply<QList<QDBusObjectPath>> devices = manager.call(QStringLiteral("GetDevices"));
    if (!devices.isValid()) {
        return nullptr;
    }
    for (const auto& path : devices.value()) {
        QDBusInterface device(service, path.path(), QStringLiteral("org.freedesktop.NetworkManager.Device"),
                              bus);
        if (device.property("DeviceType").toUInt() != deviceTypeWifi) {
            continue;
        }
        const std::string name = device.property("Interface").toString().toStdString();
        if (name.empty()) {
            // Only the first Wi-Fi device is considered; a nameless one ends the search rather
            // than moving on to the next.
            return nullptr; // a device that reports no name gives no scanner
        }
        return std::make_unique<WifiScannerNetworkManager>(path.path(), name);
    }
    return nullptr;
}

WifiScannerNetworkManager::WifiScannerNetworkManager(QString devicePath, std::string interfaceName)
    : devicePath_(std::move(devicePath)), interfaceName_(std::move(interfaceName)) {}

WifiScanner::ScanResult WifiScannerNetworkManager::scan() {
    // Interfaces are made per call: each scan may run on its own pool thread.
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusInterface wireless(service, devicePath_,
                            QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"), bus);
    if (!wireless.isValid()) {
        return {std::nullopt, wireless.lastError().message().toStdString()};
    }
    // The stamp is read before the request, so even a scan that finishes quickly shows up as a
    // change.
    const qint64 before = lastScan(wireless);
    const QDBusMessage requested = wireless.call(QStringLiteral("RequestScan"), QVariantMap{});
    if (requested.type() == QDBusMessage::ErrorMessage) {
        return {std::nullopt, requested.errorMessage().toStdString()};
    }
    const auto deadline = std::chrono::steady_clock::now() + scanWait;
    // Polls every 250 ms until LastScan moves or 15 s pass. On timeout, the access points known so
    // far are read all the same.
    while (lastScan(wireless) == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const QDBusReply<QList<QDBusObjectPath>> points = wireless.call(QStringLiteral("GetAllAccessPoints"));
    if (!points.isValid()) {
        return {std::nullopt, points.error().message().toStdString()};
    }
    std::vector<Network> networks;
    for (const auto& path : points.value()) {
        QDBusInterface point(service, path.path(),
                             QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"), bus);
        const QByteArray ssid = point.property("Ssid").toByteArray();
        // Adds one entry per access point, with no merging: two points broadcasting the same name
        // give two entries, and an empty Ssid gives an entry without a name.
        networks.push_back(ssid.isEmpty() ? Network{} : Network{ssid.toStdString()});
    }
    return {std::move(networks), {}};
}

} // namespace hv
