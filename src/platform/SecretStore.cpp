#include "platform/SecretStore.h"

#include "common/Log.h"
#include "platform/KeychainModule.h"
#include "platform/SecretStoreFile.h"

#include <mutex>

namespace hv {
namespace {

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SecretStore>& testingOverride() {
    static std::shared_ptr<SecretStore> store;
    return store;
}

} // namespace

SecretStore& SecretStore::standard() {
    std::lock_guard lock(standardMutex());
    if (auto& o = testingOverride())
        return *o;
    static std::unique_ptr<SecretStore> real = []() -> std::unique_ptr<SecretStore> {
        if (KeychainModule::serviceAvailable()) {
            std::string failure;
            if (auto keychain = KeychainModule::open(failure)) {
                logInfo("[SecretStore] -> Using the Secret Service");
                return keychain;
            }
            // An incomplete installation: the secrets stay private all the same.
            logWarning("[SecretStore] -> The Secret Service cannot be used (" + failure +
                       "); using private files");
            return std::make_unique<SecretStoreFile>(SecretStoreFile::defaultFolder());
        }
        logInfo("[SecretStore] -> No Secret Service on the session bus; using private files");
        return std::make_unique<SecretStoreFile>(SecretStoreFile::defaultFolder());
    }();
    return *real;
}

void SecretStore::setStandardForTesting(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(standardMutex());
    testingOverride() = std::move(store);
}

} // namespace hv
