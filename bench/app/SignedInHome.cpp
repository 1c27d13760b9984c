/*
 * Writes into a home folder the settings and secrets that make a start go straight to the
 * dashboard. The settings file gets the loopback service address, its CA file, the notification
 * answer, the WireGuard public key with its date and the current version; the secret store gets
 * the sign-in token and private key. HOME is set first because both stores work out their paths
 * from it.
 */
#include "SignedInHome.h"

#include "ServiceFixture.h"
#include "api/HVApiController.h"
#include "api/HVConfig.h"
#include "api/HVGraphQLServer.h"
#include "common/HVAppIdentity.h"
#include "common/Paths.h"
#include "common/SettingsStore.h"
#include "foundation/HVInitializeManager.h"
#include "platform/NotificationAuthorization.h"
#include "platform/SecretStoreFile.h"
#include "vpn/HVKeyManager.h"

#include <chrono>
#include <cstdlib>

namespace hv::bench {

void prepareSignedInHome(const std::filesystem::path& home, const hv::testing::ServiceFixture& service) {
    ::setenv("HOME", home.c_str(), 1);
    // These are cleared so that values from the calling environment cannot move the paths out of
    // the new home.
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(xdg);
    hv::SettingsStore settings(hv::Paths::settingsFile());
    settings.set(hv::HVGraphQLServer::kProductionHostKey, "127.0.0.1:" + std::to_string(service.port()));
    settings.set(hv::HVApiController::kTrustedCAFileKey, service.caFile());
    settings.set(hv::NotificationAuthorization::kSettingKey, "authorized");
    settings.set(hv::HVKeyManager::publicKeyKey, std::string("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg="));
    settings.set(hv::HVKeyManager::generatedDateKey, std::chrono::system_clock::now());
    // The benchmarks and Halvern carry the same version: the start is not the first of a new version.
    settings.set(hv::HVInitializeManager::kAppVersionKey, hv::AppIdentity::appCurrentVersion());
    hv::SecretStoreFile secrets(hv::SecretStoreFile::defaultFolder());
    secrets.set(hv::HVConfig::kAuthTokenKey, service.signIn());
    secrets.set(hv::HVKeyManager::privateKeyKey, "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
}

} // namespace hv::bench
