#pragma once
// Secrets of the signed-in user (the sign-in token, the WireGuard private key): kept in the Secret
// Service when one answers on the session bus, else in a 0600 file per key under
// $XDG_DATA_HOME/Halvern/secrets/ (folder 0700). Values are never logged, by any backend.
//
// Calls are synchronous. The keychain backend waits for the Secret Service (a nested event loop on
// the calling thread when that thread runs Qt's main loop); keep calls rare (load once, write on
// change).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Nothing when the key holds no secret or the store cannot be read.
    virtual std::optional<std::string> get(std::string_view key) = 0;
    // Whether the value was stored. An empty value is a value (kept, not removed).
    virtual bool set(std::string_view key, std::string_view value) = 0;
    // Whether the key holds nothing afterwards (also true when it held nothing before).
    virtual bool remove(std::string_view key) = 0;

    // The process-wide store: the Secret Service when one answers on the session bus, else files
    // under Paths::dataHome()/Halvern/secrets. Chosen once, on first use.
    static SecretStore& standard();
    // Tests: replace what standard() returns (null restores the real one).
    static void setStandardForTesting(std::shared_ptr<SecretStore> store);
};

} // namespace hv
