/*
 * Reads NetworkManager's connection profiles over the system bus and turns each into a
 * NetworkService with its IPv6 method, addresses and gateway; every D-Bus call has the
 * callTimeoutMs deadline. The three setV6 methods write nothing. Each reads all profiles again
 * through services() and checks that the named profile already holds the requested method,
 * returning an empty text or a message saying what it holds.
 */
#include "platform/NetworkServicesNetworkManager.h"

#include "platform/NetworkManagerBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <algorithm>

namespace {
using NMConnectionSettings = QMap<QString, QVariantMap>;
using NMAddressData = QList<QVariantMap>;
} // namespace

// Declared so that QDBusReply and qdbus_cast can demarshal the a{sa{sv}} that GetSettings returns
// and the aa{sv} of address-data.
Q_DECLARE_METATYPE(NMConnectionSettings)
Q_DECLARE_METATYPE(NMAddressData)

namespace hv {

namespace {

void registerTypes() {
    // The static's initializer runs once per process, even when backends are built on several
    // threads, so each type is registered only once.
    static const bool registered = [] {
        qDBusRegisterMetaType<NMConnectionSettings>();
        qDBusRegisterMetaType<NMAddressData>();
        return true;
    }();
    (void)registered;
}

std::string methodName(const QString& method) {
    // NetworkManager's names are mapped to the restore script's words. Any other method passes
    // through unchanged, so "ignore" stays "ignore" and reads as a method the script cannot
    // restore.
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

NetworkServicesNetworkManager::NetworkServicesNetworkManager() {
    registerTypes();
}

bool NetworkServicesNetworkManager::isRunning() {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return false;
    }
    auto ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner");
    ask << networkmanager::service;
    // A reply that times out or fails is invalid and counts as not running.
    const QDBusReply<bool> owned = bus.call(ask, QDBus::Block, callTimeoutMs);
    return owned.isValid() && owned.value();
}

std::optional<std::vector<NetworkService>> NetworkServicesNetworkManager::services() {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusInterface settings(networkmanager::service, "/org/freedesktop/NetworkManager/Settings",
                            "org.freedesktop.NetworkManager.Settings", bus);
    settings.setTimeout(callTimeoutMs);
    const QDBusReply<QList<QDBusObjectPath>> paths = settings.call("ListConnections");
    // Only an unreachable bus or a failed ListConnections makes the whole read fail; a profile
    // whose GetSettings fails is skipped below.
    if (!paths.isValid()) {
        return std::nullopt;
    }
    std::vector<NetworkService> result;
    for (const auto& path : paths.value()) {
        QDBusInterface connection(networkmanager::service, path.path(),
                                  "org.freedesktop.NetworkManager.Settings.Connection", bus);
        connection.setTimeout(callTimeoutMs);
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
        // A profile without an autoconnect key counts as enabled.
        service.enabled = general.value("autoconnect", true).toBool();
        if (all.contains("ipv6")) {
            const QVariantMap ipv6 = all.value("ipv6");
            NetworkServiceIPv6 v6;
            v6.configMethod = methodName(ipv6.value("method").toString());
            const auto data = qdbus_cast<NMAddressData>(ipv6.value("address-data"));
            // Each address-data entry adds one address and its prefix, so addresses and
            // prefixLengths stay the same length and in step.
            for (const auto& entry : data) {
                v6.addresses.push_back(entry.value("address").toString().toStdString());
                v6.prefixLengths.push_back(entry.value("prefix").toInt());
            }
            const QString gateway = ipv6.value("gateway").toString();
            // An empty gateway leaves router unset rather than holding an empty text.
            if (!gateway.isEmpty()) {
                v6.router = gateway.toStdString();
            }
            service.ipv6 = std::move(v6);
        }
        result.push_back(std::move(service));
    }
    return result;
}

std::string NetworkServicesNetworkManager::confirm(const std::string& name,
                                                   const NetworkServiceIPv6& expected) {
    const auto list = services();
    if (!list) {
        return "NetworkManager's profiles cannot be read";
    }
    // Profiles are matched by id; when names repeat, the first match wins.
    const auto service =
        std::find_if(list->begin(), list->end(), [&](const NetworkService& s) { return s.name == name; });
    if (service == list->end()) {
        return "no NetworkManager profile named " + name;
    }
    // A profile without an ipv6 section compares with an empty method, which the message shows as
    // "none".
    const NetworkServiceIPv6 held = service->ipv6.value_or(NetworkServiceIPv6{});
    // Methods other than Manual compare by method alone. For Manual, only the first address, its
    // prefix and the gateway are compared, and an absent gateway equals an empty one. Example:
    // asking LinkLocal of a profile holding Automatic returns "the NetworkManager profile <name>
    // holds IPv6 method Automatic now; ...".
    const bool same = held.configMethod == expected.configMethod &&
                      (expected.configMethod != "Manual" ||
                       (!held.addresses.empty() && held.addresses.front() == expected.addresses.front() &&
                        held.prefixLengths.front() == expected.prefixLengths.front() &&
                        held.router.value_or("") == expected.router.value_or("")));
    if (same) {
        return {};
    }
    return "the NetworkManager profile " + name + " holds IPv6 method " +
           (held.configMethod.empty() ? std::string("none") : held.configMethod) +
           " now; its stored profile is left as it is";
}

std::string NetworkServicesNetworkManager::setV6Automatic(const std::string& name) {
    return confirm(name, {"Automatic", {}, {}, std::nullopt});
}

std::string NetworkServicesNetworkManager::setV6LinkLocal(const std::string& name) {
    return confirm(name, {"LinkLocal", {}, {}, std::nullopt});
}

std::string NetworkServicesNetworkManager::setV6Manual(const std::string& name, const std::string& address,
                                                       int prefixLength, const std::string& router) {
    // Only confirmed, never written: a profile cannot hold a manual setting without an address.
    if (auto error = manualV6Error(address, prefixLength, router, true); !error.empty()) {
        return error;
    }
    // An empty router is expected as no gateway, matching how services() leaves router unset for
    // an empty gateway.
    return confirm(name, {"Manual",
                          {address},
                          {prefixLength},
                          router.empty() ? std::nullopt : std::optional<std::string>(router)});
}

} // namespace hv
