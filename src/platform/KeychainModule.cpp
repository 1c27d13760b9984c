/*
 * Detects a Secret Service on the session bus and opens a SecretStore through an entry point bound
 * at run time from the halvern-keychain module.
 */
#include "platform/KeychainModule.h"

#include "common/Log.h"
#include "common/SharedLibrary.h"
#include "platform/SecretStoreKeychain.h"
#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace hv {

namespace {
const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");
} // namespace

bool KeychainModule::serviceAvailable() {
    if (!SessionBus::mayExist())
        return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kSecretServiceName))
        return true;
    // A service that is not running yet can still be started by the bus daemon when it is listed
    // among the activatable names.
    QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kSecretServiceName);
}

std::unique_ptr<SecretStore> KeychainModule::open(std::string& failure) {
    SharedLibrary& module = SharedLibrary::module("halvern-keychain");
    decltype(&halvern_keychain_open_store) openStore = nullptr;
    if (!module.bind(openStore, "halvern_keychain_open_store")) {
        failure = module.failure();
        return nullptr;
    }
    // The caller owns the store the entry point returns; each line the module reports is passed to
    // logWarning.
    return std::unique_ptr<SecretStore>(openStore([](const char* line) { logWarning(line); }));
}

} // namespace hv
