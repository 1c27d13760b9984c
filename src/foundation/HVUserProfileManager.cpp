#include "foundation/HVUserProfileManager.h"

#include "api/ChargebeeSubscriptionStatus.h"
#include "common/Log.h"

namespace hv {
namespace {

bool isValidStatus(const std::string& text) {
    auto status = ChargebeeSubscriptionStatus::fromRawValue(text);
    using C = ChargebeeSubscriptionStatusCase;
    return status == C::active || status == C::inTrial || status == C::nonRenewing;
}

std::string printed(const HVDatalayerResult<bool>& result) {
    if (result.isSuccess())
        return result.value() ? "success(true)" : "success(false)";
    return "failure(" + describe(result.errors()) + ")";
}

} // namespace

HVUserProfileManager::HVUserProfileManager(HVDatalayer& datalayer,
                                           std::weak_ptr<HVUserProfileManagerDelegate> delegate,
                                           HVVPNSession& vpn, HVKeyClearing& keys, SettingsStore& settings)
    : datalayer_(datalayer), delegate_(std::move(delegate)), vpn_(vpn), keys_(keys), settings_(settings) {
    loggedOut_ = QObject::connect(&datalayer_, &HVDatalayer::loggedOut, [this] { forgetSignedInUser(); });
}

HVUserProfileManager::~HVUserProfileManager() {
    QObject::disconnect(loggedOut_);
    *alive_ = false;
}

void HVUserProfileManager::forgetSignedInUser() {
    ++generation_;
    keys_.clearKeys();
    // The next user must neither see nor be judged by this user's profile, token or payment data.
    settings_.remove(kProfileDataKey);
    profileData.set(std::nullopt);
}

void HVUserProfileManager::refreshUserProfile(bool showExpired, ErrorsCompletion completion) {
    logDebug("Refreshing User Profile");
    std::weak_ptr<bool> alive = alive_;
    datalayer_.profile([this, alive, generation = generation_, showExpired,
                        completion = std::move(completion)](auto result) {
        auto flag = alive.lock();
        if (!flag || !*flag)
            return;
        if (generation != generation_) {
            // Asked for before a sign-out: the signed-out user's profile must not come back.
            if (completion)
                completion(std::nullopt);
            return;
        }
        onProfileAnswer(showExpired, completion, std::move(result));
    });
}

void HVUserProfileManager::onProfileAnswer(bool showExpired, const ErrorsCompletion& completion,
                                           HVDatalayerResult<std::optional<ProfileQuery::Data>> result) {
    if (result.isError()) {
        // The last known profile (possibly of an earlier sign-in) stands in while the service fails.
        profileData.set(cachedProfile());
        logError("Refreshing User Profile Error: " + describe(result.errors()));
        if (completion)
            completion(result.errors());
        return;
    }

    auto profile = createAccount(result.value());
    if (profile) {
        auto current = profileData.get();
        if (!current || current->description() != profile->description()) {
            // Names and e-mail addresses stay out of the log files.
            logInfo("New Profile Data: " + profile->redactedDescription());
            storeInCache(*profile);
        }
    }
    profileData.set(profile);

    if (isSubscriptionExpired() && showExpired) {
        vpn_.disconnect();
        if (auto delegate = delegate_.lock())
            delegate->handleSubscriptionExpired({});
    }
    if (completion)
        completion(std::nullopt);
}

std::optional<HVUserData>
HVUserProfileManager::createAccount(const std::optional<ProfileQuery::Data>& graphAccountData) const {
    if (!graphAccountData)
        return std::nullopt;
    // The result map already is the answer's JSON object: response keys, __typename everywhere,
    // enumerations as their texts, card and paypal as JSON text.
    try {
        return HVUserData::fromJson(graphAccountData->resultMap());
    } catch (const HVDecodingError& e) {
        logDebug("Profile Parsing Error: " + e.description());
        return std::nullopt;
    }
}

std::optional<HVUserData> HVUserProfileManager::cachedProfile() const {
    auto bytes = settings_.data(kProfileDataKey);
    if (!bytes)
        return std::nullopt;
    try {
        return HVUserData::fromJsonText(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const HVDecodingError&) {
        return std::nullopt; // a corrupt cache is no cache
    }
}

void HVUserProfileManager::storeInCache(const HVUserData& profile) {
    // The sign-in token lives in the secret store only; nothing reads it from the cached copy.
    HVUserData copy = profile;
    if (copy.me)
        copy.me->token.reset();
    if (copy.account && copy.account->me)
        copy.account->me->token.reset();
    auto text = copy.toJsonText();
    settings_.set(kProfileDataKey, SettingsStore::Bytes(text.begin(), text.end()));
}

bool HVUserProfileManager::isSubscriptionExpired() const {
    auto profile = profileData.get();
    if (!profile || !profile->account)
        return true;
    const auto& account = *profile->account;
    if (!account.usage.vpn.available || account.subscriptions.empty())
        return true;
    for (const auto& subscription : account.subscriptions)
        if (isValidStatus(subscription.status))
            return false;
    return true;
}

bool HVUserProfileManager::hasVPN() const {
    auto profile = profileData.get();
    return profile && profile->account && profile->account->usage.vpn.available;
}

bool HVUserProfileManager::hasVPNPlus() const {
    auto profile = profileData.get();
    return profile && profile->account && profile->account->usage.vpnPlus.available;
}

void HVUserProfileManager::logout() {
    std::weak_ptr<bool> alive = alive_;
    // The facade's loggedOut() has forgotten the keys and the profile by the time this answers.
    datalayer_.logout([this, alive](HVDatalayerResult<bool> result) {
        auto flag = alive.lock();
        if (!flag || !*flag)
            return;
        logInfo("[HVUserProfileManager] -> Logout -> Result: " + printed(result));
        vpn_.clear();
        if (auto delegate = delegate_.lock())
            delegate->showLoginAfterLogout();
    });
}

} // namespace hv
