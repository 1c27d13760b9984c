#pragma once

#include "common/Clock.h"
#include "common/Scheduler.h"
#include "foundation/HVKeyClearing.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/TunnelStatus.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class HVVPNHelper;
class SecretStore;
class SettingsStore;

// The device's WireGuard identity: one key pair made by HalvernHelper's "genkey", valid for seven
// days. The public key and the generation date live in the settings ("wgPublicKey",
// "wgPrivateKeyGeneratedDate"); the private key lives in the secret store under "wgPrivateKey" and is
// never logged. An expired or missing pair is renewed before a connection and by an hourly check;
// logout forgets the pair (clearKeys()).
//
// Main thread only. Completions run on the main thread.
class HVKeyManager final : public HVKeyClearing {
public:
    static constexpr int keyExpirationInDays = 7;
    static constexpr std::chrono::seconds expiryCheckInterval{3600};

    static constexpr const char* privateKeyKey = "wgPrivateKey";
    static constexpr const char* publicKeyKey = "wgPublicKey";
    static constexpr const char* generatedDateKey = "wgPrivateKeyGeneratedDate";

    // What the hourly renewal needs of the coordinator; plugged in once it exists. Without it the
    // hourly check does nothing.
    struct Coordinator {
        std::function<bool()> isSignedIn;
        std::function<TunnelStatus()> tunnelStatus;
        // The connection controller's own commands: a connect that tells the user of its failure, and
        // a disconnect answered once the status settled.
        std::function<void()> connect;
        std::function<void(HVErrorsCompletion)> disconnect;
        // How many commands the connection controller was asked so far: a connect or disconnect the
        // user asks for while the key is renewed changes it, and the renewal then leaves the
        // connection as the user left it.
        std::function<std::uint64_t()> commandsAsked;
        std::function<void(const std::string& title, const ApiErrors& errors)> showAlert;
    };

    // Starts the hourly expiry check (first check one hour from now).
    HVKeyManager(HVVPNHelper& helper, SettingsStore& settings, SecretStore& secrets, Scheduler& scheduler);
    ~HVKeyManager() override;
    HVKeyManager(const HVKeyManager&) = delete;
    HVKeyManager& operator=(const HVKeyManager&) = delete;

    void setCoordinator(Coordinator coordinator) { coordinator_ = std::move(coordinator); }

    // Makes sure a fresh pair exists: success at once when the key is fresh and neither half is
    // missing or empty (and no renewal is under way), else a renewal.
    void checkAndUpdatePublicKey(HVErrorsCompletion completion);
    // Always makes and stores a new pair; fails with "Unable to generate keys" (old keys kept), or with
    // the bridge's own error when this user cannot use HalvernHelper (HVVPNHelper::isAccessError).
    // Asked for while a renewal is under way, it waits for that one and gets its answer.
    void reGenerateAndUpdatePublicKey(HVErrorsCompletion completion);

    // Expired when no date is stored or at least seven whole days have passed since it.
    bool isPublicKeyExpired() const;
    std::optional<TimePoint> keyGenerationDate() const;
    // Empty when there is none.
    std::string getPublicKey() const;
    // Nothing when there is none.
    std::optional<std::string> getPrivateKey() const;
    // Forgets the pair and its date (logout).
    void clearKeys() override;

    // The hourly check: while signed in and only when the key expired, takes an active tunnel down,
    // renews the pair once it is down and connects again, unless the user asked the connection for
    // anything meanwhile; a failure shows "Public Key Generation Error". While a connect or a
    // disconnect is under way it waits for the next hour: a connect checks the key by itself.
    void recreatePublicKeyIfExpired();

private:
    // Renews the pair; with `commandsBefore`, connects again afterwards while the connection was
    // asked for nothing since and is still down.
    void renewThenConnect(std::optional<std::uint64_t> commandsBefore);

    HVVPNHelper& helper_;
    SettingsStore& settings_;
    SecretStore& secrets_;
    Scheduler& scheduler_;
    Coordinator coordinator_;
    TimerId publicKeyExpiryCheckTimer_ = 0;
    // The hourly renewal under way, from its disconnect to its connect.
    bool hourlyRenewal_ = false;
    // The renewal under way and who waits for it. One pair at a time: a second renewal finishing
    // later would replace the pair whose public key a connect has just registered with the service,
    // and the tunnel would come up with a private key the server does not know.
    bool renewing_ = false;
    std::vector<HVErrorsCompletion> renewalWaiters_;
    // The private key as last read from the store: a connect asks for it at several steps, and each read
    // of the Secret Service is a round trip over D-Bus on the main thread. Only a key is kept; an
    // absent one is looked for again.
    mutable std::optional<std::string> privateKey_;
};

} // namespace hv
