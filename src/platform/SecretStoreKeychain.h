#pragma once
// Secrets in the desktop's Secret Service through QtKeychain, under one service name. Built into the
// keychain module (KeychainModule.h), not into the application: QtKeychain is loaded only where a
// Secret Service answers.

#include "platform/SecretStore.h"

#include <QString>

namespace hv {

class SecretStoreKeychain final : public SecretStore {
public:
    // `warn` receives what failed, for the application's log (the module has no log of its own).
    using Warn = void (*)(const char* line);
    explicit SecretStoreKeychain(Warn warn, QString service = QStringLiteral("org.halvern.Halvern"));

    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;

private:
    void warn(const QString& what, const QString& why) const;

    Warn warn_;
    QString service_;
};

} // namespace hv

// The module's entry point, looked up by this name (the one symbol the module exports): a new store,
// owned by the caller.
extern "C" [[gnu::visibility("default")]] hv::SecretStore*
halvern_keychain_open_store(hv::SecretStoreKeychain::Warn warn);
