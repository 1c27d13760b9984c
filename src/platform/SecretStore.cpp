#include "platform/SecretStore.h"

#include "common/Log.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreKeychain.h"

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
        if (SecretStoreKeychain::serviceAvailable()) {
            logInfo("[SecretStore] -> Using the Secret Service");
            return std::make_unique<SecretStoreKeychain>();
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
