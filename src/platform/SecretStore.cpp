#include "platform/SecretStore.h"

#include "common/Log.h"
#include "common/WaitNotice.h"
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

// The Secret Service may ask the user for the keyring's password (a new keyring on a fresh desktop
// asks for one) in a window of its own and wait for the answer as long as it takes: each call is a
// wait for the keyring, told to whatever shows progress meanwhile.
class KeyringStore final : public SecretStore {
public:
    explicit KeyringStore(std::unique_ptr<SecretStore> keyring) : keyring_(std::move(keyring)) {}
    std::optional<std::string> get(std::string_view key) override {
        WaitNotice::Scope waiting(WaitNotice::kKeyring);
        return keyring_->get(key);
    }
    bool set(std::string_view key, std::string_view value) override {
        WaitNotice::Scope waiting(WaitNotice::kKeyring);
        return keyring_->set(key, value);
    }
    bool remove(std::string_view key) override {
        WaitNotice::Scope waiting(WaitNotice::kKeyring);
        return keyring_->remove(key);
    }

private:
    std::unique_ptr<SecretStore> keyring_;
};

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
                return std::make_unique<KeyringStore>(std::move(keychain));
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
