/*
 * Stores secrets in the Secret Service through QtKeychain, one entry per key under the service
 * name. Each job runs synchronously inside a nested event loop. Failures other than a missing
 * entry go to the warn callback when one is given.
 */
#include "platform/SecretStoreKeychain.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace hv {
namespace {

// Runs a keychain job to its end on this thread.
void runToEnd(QKeychain::Job& job) {
    // The job lives on the caller's stack, so it must not delete itself. Connecting before start()
    // makes sure an early finish is not missed.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input stays queued while waiting, so no click is handled in the middle of a secret
    // call.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SecretStoreKeychain::SecretStoreKeychain(Warn warn, QString service)
    : warn_(warn), service_(std::move(service)) {}

void SecretStoreKeychain::warn(const QString& what, const QString& why) const {
    if (warn_)
        warn_(QStringLiteral("[SecretStore] -> Secret Service %1 failed: %2")
                  .arg(what, why)
                  .toUtf8()
                  .constData());
}

std::optional<std::string> SecretStoreKeychain::get(std::string_view key) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    runToEnd(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError) {
        warn(QStringLiteral("read"), job.errorString());
        return std::nullopt;
    }
    // Reads binary data, so the bytes come back exactly as they were set, without any text
    // conversion.
    return job.binaryData().toStdString();
}

bool SecretStoreKeychain::set(std::string_view key, std::string_view value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    job.setBinaryData(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    runToEnd(job);
    if (job.error() != QKeychain::NoError) {
        warn(QStringLiteral("write"), job.errorString());
        return false;
    }
    return true;
}

bool SecretStoreKeychain::remove(std::string_view key) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    runToEnd(job);
    // Deleting an absent entry counts as success.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        warn(QStringLiteral("delete"), job.errorString());
        return false;
    }
    return true;
}

} // namespace hv

// Each call allocates a new store, which the caller owns and must delete.
hv::SecretStore* halvern_keychain_open_store(hv::SecretStoreKeychain::Warn warn) {
    return new hv::SecretStoreKeychain(warn);
}
