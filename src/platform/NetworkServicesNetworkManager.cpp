#include "platform/NetworkServicesNetworkManager.h"

#include "common/IpLiteral.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QList>
#include <QMap>
#include <QVariantMap>

namespace {
using NMConnectionSettings = QMap<QString, QVariantMap>;
using NMAddressData = QList<QVariantMap>;
} // namespace

Q_DECLARE_METATYPE(NMConnectionSettings)
Q_DECLARE_METATYPE(NMAddressData)

namespace hv {

namespace {
constexpr const char* nmService = "org.freedesktop.NetworkManager";

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<NMConnectionSettings>();
        qDBusRegisterMetaType<NMAddressData>();
        return true;
    }();
    (void)registered;
}

std::string methodName(const QString& method) {
    if (method == "auto" || method == "dhcp") {
        return "Automatic";
    }
    if (method == "manual") {
        return "Manual";
    }
    if (method == "link-local") {
        return "LinkLocal";
    }
    return method.toStdString();
}
} // namespace

NetworkServicesNetworkManager::NetworkServicesNetworkManager(CommandRunner runner)
    : runner_(std::move(runner)) {
    registerTypes();
}

bool NetworkServicesNetworkManager::isRunning() {
    auto bus = QDBusConnection::systemBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(nmService).value();
}

std::optional<std::vector<NetworkService>> NetworkServicesNetworkManager::services() {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusInterface settings(nmService, "/org/freedesktop/NetworkManager/Settings",
                            "org.freedesktop.NetworkManager.Settings", bus);
    const QDBusReply<QList<QDBusObjectPath>> paths = settings.call("ListConnections");
    if (!paths.isValid()) {
        return std::nullopt;
    }
    std::vector<NetworkService> result;
    for (const auto& path : paths.value()) {
        QDBusInterface connection(nmService, path.path(),
                                  "org.freedesktop.NetworkManager.Settings.Connection", bus);
        const QDBusReply<NMConnectionSettings> reply = connection.call("GetSettings");
        if (!reply.isValid()) {
            continue;
        }
        const auto& all = reply.value();
        const QVariantMap general = all.value("connection");
        if (general.value("type").toString() == "loopback") {
            continue;
        }
        NetworkService service;
        service.name = general.value("id").toString().toStdString();
        service.identifier = general.value("uuid").toString().toStdString();
        service.enabled = general.value("autoconnect", true).toBool();
        if (all.contains("ipv6")) {
            const QVariantMap ipv6 = all.value("ipv6");
            NetworkServiceIPv6 v6;
            v6.configMethod = methodName(ipv6.value("method").toString());
            const auto data = qdbus_cast<NMAddressData>(ipv6.value("address-data"));
            for (const auto& entry : data) {
                v6.addresses.push_back(entry.value("address").toString().toStdString());
                v6.prefixLengths.push_back(entry.value("prefix").toInt());
            }
            const QString gateway = ipv6.value("gateway").toString();
            if (!gateway.isEmpty()) {
                v6.router = gateway.toStdString();
            }
            service.ipv6 = std::move(v6);
        }
        result.push_back(std::move(service));
    }
    return result;
}

std::string NetworkServicesNetworkManager::modify(const std::string& name,
                                                  const std::vector<std::string>& values) {
    if (!runner_) {
        return "cannot change NetworkManager profiles without a command runner";
    }
    // "id" makes nmcli take the word as a profile name, never as an option or a UUID.
    std::vector<std::string> argv{"nmcli", "connection", "modify", "id", name};
    argv.insert(argv.end(), values.begin(), values.end());
    if (auto error = runner_(argv); !error.empty()) {
        return error;
    }
    for (const auto& device : activeDevices(name)) {
        if (auto error = runner_({"nmcli", "device", "reapply", device}); !error.empty()) {
            return error;
        }
    }
    return {};
}

std::vector<std::string> NetworkServicesNetworkManager::activeDevices(const std::string& name) {
    std::vector<std::string> devices;
    auto bus = QDBusConnection::systemBus();
    QDBusInterface manager(nmService, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                           bus);
    const auto active = qdbus_cast<QList<QDBusObjectPath>>(manager.property("ActiveConnections"));
    for (const auto& path : active) {
        QDBusInterface connection(nmService, path.path(), "org.freedesktop.NetworkManager.Connection.Active",
                                  bus);
        if (connection.property("Id").toString().toStdString() != name) {
            continue;
        }
        for (const auto& devicePath : qdbus_cast<QList<QDBusObjectPath>>(connection.property("Devices"))) {
            QDBusInterface device(nmService, devicePath.path(), "org.freedesktop.NetworkManager.Device", bus);
            const QString interface = device.property("Interface").toString();
            if (!interface.isEmpty()) {
                devices.push_back(interface.toStdString());
            }
        }
    }
    return devices;
}

std::string NetworkServicesNetworkManager::setV6Off(const std::string& name) {
    return modify(name, {"ipv6.method", "disabled"});
}

std::string NetworkServicesNetworkManager::setV6Automatic(const std::string& name) {
    return modify(name, {"ipv6.method", "auto"});
}

std::string NetworkServicesNetworkManager::setV6LinkLocal(const std::string& name) {
    return modify(name, {"ipv6.method", "link-local"});
}

std::string NetworkServicesNetworkManager::setV6Manual(const std::string& name, const std::string& address,
                                                       int prefixLength, const std::string& router) {
    if (!isIPv6Literal(address)) {
        return "not an IPv6 address: " + address;
    }
    if (prefixLength < 0 || prefixLength > 128) {
        return "not an IPv6 prefix length: " + std::to_string(prefixLength);
    }
    if (!router.empty() && !isIPv6Literal(router)) {
        return "not an IPv6 router address: " + router;
    }
    return modify(name, {"ipv6.method", "manual", "ipv6.addresses",
                         address + "/" + std::to_string(prefixLength), "ipv6.gateway", router});
}

} // namespace hv
