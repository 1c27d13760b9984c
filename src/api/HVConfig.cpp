/*
 * Loads the sign-in token from the secret store at construction and writes every later change back
 * to it, keeping the in-memory token even when the store refuses.
 */
#include "api/HVConfig.h"

#include "common/Log.h"

namespace hv {

HVConfig::HVConfig(SecretStore& secrets, SettingsStore& settings)
    : secrets_(secrets), settings_(settings), authToken_(secrets.get(kAuthTokenKey)) {}

void HVConfig::setAuthToken(std::optional<std::string> token) {
    authToken_ = std::move(token);
    // The in-memory token is replaced before the store is touched, so authToken() reflects the new
    // value whether or not the store succeeds.
    bool stored = authToken_ ? secrets_.set(kAuthTokenKey, *authToken_) : secrets_.remove(kAuthTokenKey);
    if (!stored)
        logWarning("[HVConfig] -> The sign-in token could not be saved; it is kept for this session only");
}

} // namespace hv
