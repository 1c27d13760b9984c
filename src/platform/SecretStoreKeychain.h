#pragma once
// Secrets in the desktop's Secret Service through QtKeychain, under one service name.

#include "platform/SecretStore.h"

#include <QString>

namespace hv {

class SecretStoreKeychain final : public SecretStore {
public:
    explicit SecretStoreKeychain(QString service = QStringLiteral("org.halvern.Halvern"));

    // Whether a Secret Service is running on the session bus, or can be started by it.
    static bool serviceAvailable();

    std::optional<std::string> get(std::string_view key) override;
    bool set(std::string_view key, std::string_view value) override;
    bool remove(std::string_view key) override;

private:
    QString service_;
};

} // namespace hv
