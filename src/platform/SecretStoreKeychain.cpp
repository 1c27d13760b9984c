#include "platform/SecretStoreKeychain.h"

#include "common/Log.h"
#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace hv {
namespace {

const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");

// Runs a keychain job to its end on this thread.
void runToEnd(QKeychain::Job& job) {
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SecretStoreKeychain::SecretStoreKeychain(QString service) : service_(std::move(service)) {}

bool SecretStoreKeychain::serviceAvailable() {
    if (!SessionBus::mayExist())
        return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kSecretServiceName))
        return true;
    QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kSecretServiceName);
}

std::optional<std::string> SecretStoreKeychain::get(std::string_view key) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    runToEnd(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError) {
        logWarning("[SecretStore] -> Secret Service read failed: " + job.errorString().toStdString());
        return std::nullopt;
    }
    return job.binaryData().toStdString();
}

bool SecretStoreKeychain::set(std::string_view key, std::string_view value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    job.setBinaryData(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    runToEnd(job);
    if (job.error() != QKeychain::NoError) {
        logWarning("[SecretStore] -> Secret Service write failed: " + job.errorString().toStdString());
        return false;
    }
    return true;
}

bool SecretStoreKeychain::remove(std::string_view key) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    runToEnd(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        logWarning("[SecretStore] -> Secret Service delete failed: " + job.errorString().toStdString());
        return false;
    }
    return true;
}

} // namespace hv
