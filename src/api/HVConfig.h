#pragma once
// The API client's one configuration, shared by reference between the facade and the transport:
// endpoint, device audience and the sign-in token. The token is a secret: it lives in the secret
// store under "authToken" (an empty token is kept as empty, "no token" removes the key) and is
// never logged.

#include "api/HVGraphQLServer.h"
#include "api/HVJWTToken.h"
#include "common/SettingsStore.h"
#include "platform/SecretStore.h"

#include <optional>
#include <string>

namespace hv {

class HVConfig {
public:
    static constexpr const char* kAuthTokenKey = "authToken";

    // Loads the stored sign-in token. The stores must outlive the configuration.
    explicit HVConfig(SecretStore& secrets = SecretStore::standard(),
                      SettingsStore& settings = SettingsStore::standard());

    const HVGraphQLServer& server() const { return server_; }
    void setServer(HVGraphQLServer server) { server_ = std::move(server); }

    const HVJWTToken& jwtToken() const { return jwtToken_; }
    void setJwtToken(HVJWTToken token) { jwtToken_ = std::move(token); }

    const std::optional<std::string>& authToken() const { return authToken_; }
    // Stores the token at once (nothing: removes it). A store that refuses keeps the token for this
    // run only, with a warning.
    void setAuthToken(std::optional<std::string> token);

    SettingsStore& settings() const { return settings_; }

private:
    SecretStore& secrets_;
    SettingsStore& settings_;
    HVGraphQLServer server_ = HVGraphQLServer::development();
    HVJWTToken jwtToken_ = HVJWTToken::defaultToken();
    std::optional<std::string> authToken_;
};

} // namespace hv
