#pragma once
// The Secret Service's store, opened from Halvern's module halvern-keychain (SharedLibrary::module)
// rather than linked: QtKeychain and what it loads are no part of a start where no Secret Service
// answers, and loaded only once one does.

#include "platform/SecretStore.h"

#include <memory>
#include <string>

namespace hv {

class KeychainModule {
public:
    // Whether a Secret Service is running on the session bus, or can be started by it.
    static bool serviceAvailable();

    // A store in the Secret Service; null with `failure` set when the module cannot be opened. Its
    // failures are logged as the application's own.
    static std::unique_ptr<SecretStore> open(std::string& failure);
};

} // namespace hv
