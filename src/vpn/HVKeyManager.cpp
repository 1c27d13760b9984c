#include "vpn/HVKeyManager.h"

#include "common/DiskSpace.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/SettingsStore.h"
#include "platform/SecretStore.h"
#include "vpn/HVKeyStore.h"
#include "vpn/HVVPNHelper.h"

namespace hv {

namespace {

constexpr const char* keysNotMadeText = "Unable to generate keys";
constexpr const char* diskFullText =
    ": the disk that holds your home folder is full. Free some disk space and try again.";

// Stores the pair whole or not at all; false when it could not.
bool storePair(SecretStore& secrets, SettingsStore& settings, TimePoint now, const std::string& privateKey,
               const std::string& publicKey) {
    // The private key goes first: without it stored, the new public key must not replace the old.
    const auto previousPrivate = secrets.get(HVKeyManager::privateKeyKey);
    const auto previousPublic = settings.text(HVKeyManager::publicKeyKey);
    const auto previousDate = settings.date(HVKeyManager::generatedDateKey);
    if (!secrets.set(HVKeyManager::privateKeyKey, privateKey)) {
        return false;
    }
    if (settings.set(HVKeyManager::generatedDateKey, now) &&
        settings.set(HVKeyManager::publicKeyKey, publicKey)) {
        return true;
    }
    // A public key that is not the private key's would be registered with the service, and the
    // tunnel would come up with a key the server does not know: the old pair comes back whole (the
    // settings keep an unsaved value in memory).
    previousPrivate ? secrets.set(HVKeyManager::privateKeyKey, *previousPrivate)
                    : secrets.remove(HVKeyManager::privateKeyKey);
    previousPublic ? settings.set(HVKeyManager::publicKeyKey, *previousPublic)
                   : settings.remove(HVKeyManager::publicKeyKey);
    previousDate ? settings.set(HVKeyManager::generatedDateKey, *previousDate)
                 : settings.remove(HVKeyManager::generatedDateKey);
    return false;
}

} // namespace

HVKeyManager::HVKeyManager(HVVPNHelper& helper, SettingsStore& settings, SecretStore& secrets,
                           Scheduler& scheduler)
    : helper_(helper), settings_(settings), secrets_(secrets), scheduler_(scheduler) {
    publicKeyExpiryCheckTimer_ =
        scheduler_.every(expiryCheckInterval, [this] { recreatePublicKeyIfExpired(); });
}

HVKeyManager::~HVKeyManager() {
    scheduler_.cancel(publicKeyExpiryCheckTimer_);
}

bool HVKeyManager::isPublicKeyExpired() const {
    const auto generated = keyGenerationDate();
    if (!generated) {
        return true;
    }
    const auto days = std::chrono::floor<std::chrono::days>(scheduler_.clock().now() - *generated).count();
    return days >= keyExpirationInDays;
}

std::optional<TimePoint> HVKeyManager::keyGenerationDate() const {
    return settings_.date(generatedDateKey);
}

std::string HVKeyManager::getPublicKey() const {
    auto key = settings_.text(publicKeyKey).value_or("");
    if (key.empty()) {
        logWarning("[HVKeyManager] -> Returned Empty Public Key");
    } else {
        logDebug("[HVKeyManager] -> Returned Public Key");
    }
    return key;
}

std::optional<std::string> HVKeyManager::getPrivateKey() const {
    if (!privateKey_) {
        auto key = secrets_.get(privateKeyKey);
        if (!key || key->empty()) {
            logWarning("[HVKeyManager] -> Returned Empty Private Key");
            return std::nullopt;
        }
        privateKey_ = std::move(key);
    }
    logDebug("[HVKeyManager] -> Returned Private Key");
    return privateKey_;
}

void HVKeyManager::clearKeys() {
    privateKey_.reset();
    secrets_.remove(privateKeyKey);
    settings_.remove(privateKeyKey); // never written by this version; gone in case an older one did
    settings_.remove(publicKeyKey);
    settings_.remove(generatedDateKey);
}

void HVKeyManager::checkAndUpdatePublicKey(HVErrorsCompletion completion) {
    // Both halves: a stored public key without its private key would be registered with the service
    // while the tunnel brings up a new pair the service does not know.
    if (!renewing_ && !isPublicKeyExpired() && !getPublicKey().empty() && getPrivateKey()) {
        logInfo("[HVKeyManager] -> Public key is valid");
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    reGenerateAndUpdatePublicKey(std::move(completion));
}

void HVKeyManager::reGenerateAndUpdatePublicKey(HVErrorsCompletion completion) {
    renewalWaiters_.push_back(std::move(completion));
    if (renewing_) {
        logDebug("[HVKeyManager] - Waiting for the key renewal under way");
        return;
    }
    renewing_ = true;
    logDebug("[HVKeyManager] - Updating public key");
    HVKeyStore::regenerateKeys(
        helper_, [this](std::optional<WireguardKeys> keys, const std::optional<HVError>& helperError) {
            // Whatever the store holds afterwards (a new key, or the old one put back) is read anew.
            privateKey_.reset();
            std::optional<ApiErrors> result;
            const std::string privateKey = keys ? keys->privateKey.value_or("") : std::string();
            const std::string publicKey = keys ? keys->publicKey.value_or("") : std::string();
            if (privateKey.empty() || publicKey.empty()) {
                // A helper this user cannot use: say that, and what to do, rather than the symptom.
                result = helperError && HVVPNHelper::isAccessError(*helperError)
                             ? ApiErrors{ApiError::object(*helperError)}
                             : textErrors(keysNotMadeText);
            } else if (!storePair(secrets_, settings_, scheduler_.clock().now(), privateKey, publicKey)) {
                logError("[HVKeyManager] -> The new key pair could not be stored");
                result = textErrors(isDiskFull(Paths::dataHome()) || isDiskFull(settings_.file())
                                        ? std::string(keysNotMadeText) + diskFullText
                                        : std::string(keysNotMadeText));
            }
            // Moved out first: a waiter may start the next renewal.
            auto waiters = std::move(renewalWaiters_);
            renewalWaiters_.clear();
            renewing_ = false;
            for (const auto& waiter : waiters) {
                if (waiter) {
                    waiter(result);
                }
            }
        });
}

void HVKeyManager::recreatePublicKeyIfExpired() {
    if (!coordinator_.isSignedIn || !coordinator_.isSignedIn() || !coordinator_.tunnelStatus) {
        return;
    }
    if (hourlyRenewal_ || !isPublicKeyExpired()) {
        return;
    }
    const TunnelStatus status = coordinator_.tunnelStatus();
    if (status == TunnelStatus::inactive) {
        hourlyRenewal_ = true;
        renewThenConnect(std::nullopt);
        return;
    }
    // An attempt under way checks the key itself; a new pair now would replace the one whose public
    // key it registered with the service. A disconnect under way is the user's.
    if (status != TunnelStatus::active || !coordinator_.disconnect || !coordinator_.connect ||
        !coordinator_.commandsAsked) {
        logInfo("[HVKeyManager] -> The key expired; renewing it waits while the connection changes");
        return;
    }
    hourlyRenewal_ = true;
    logInfo("[HVKeyManager] -> The key expired; the tunnel goes down for a new pair");
    coordinator_.disconnect([this](const std::optional<ApiErrors>&) {
        // Replaced by a connect the user asked for (its key check renews the pair), or a tunnel that
        // could not be taken down (told by the connection, and watched as connected): the next hour
        // tries again.
        if (coordinator_.tunnelStatus() != TunnelStatus::inactive) {
            logInfo("[HVKeyManager] -> The tunnel is not down; the key is renewed another time");
            hourlyRenewal_ = false;
            return;
        }
        renewThenConnect(coordinator_.commandsAsked());
    });
}

void HVKeyManager::renewThenConnect(std::optional<std::uint64_t> commandsBefore) {
    reGenerateAndUpdatePublicKey([this, commandsBefore](const std::optional<ApiErrors>& errors) {
        hourlyRenewal_ = false;
        if (errors) {
            auto shown = *errors;
            shown.push_back(ApiError::object(HVError::fromText("Please Regenerate Key Using settings")));
            if (coordinator_.showAlert) {
                coordinator_.showAlert("Public Key Generation Error", shown);
            }
            return;
        }
        if (!commandsBefore) {
            return;
        }
        if (coordinator_.commandsAsked() != *commandsBefore ||
            coordinator_.tunnelStatus() != TunnelStatus::inactive) {
            logInfo("[HVKeyManager] -> The connection was asked for something while the key was renewed; it "
                    "stays as the user left it");
            return;
        }
        coordinator_.connect();
    });
}

} // namespace hv
