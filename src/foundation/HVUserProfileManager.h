#pragma once
// The signed-in user's profile for the whole application: fetched through the API facade, published
// on profileData, cached under the setting "HVProfileData" for when the service cannot be reached,
// judged for subscription expiry, and cleared by the local sign-out.
//
// Main thread only (the facade answers there). A refresh whose answer arrives after the manager is
// gone does nothing.

#include "api/HVDatalayer.h"
#include "api/ProfileQuery.h"
#include "common/Observable.h"
#include "common/SettingsStore.h"
#include "foundation/HVKeyClearing.h"
#include "foundation/HVUserData.h"
#include "foundation/HVUserProfileManagerDelegate.h"
#include "foundation/HVVPNSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hv {

class HVUserProfileManager {
public:
    static constexpr const char* kProfileDataKey = "HVProfileData";

    using ErrorsCompletion = std::function<void(std::optional<ApiErrors>)>;

    // `datalayer`, `vpn`, `keys` and `settings` must outlive the manager; the delegate is held weakly.
    HVUserProfileManager(HVDatalayer& datalayer, std::weak_ptr<HVUserProfileManagerDelegate> delegate,
                         HVVPNSession& vpn, HVKeyClearing& keys,
                         SettingsStore& settings = SettingsStore::standard());
    ~HVUserProfileManager();
    HVUserProfileManager(const HVUserProfileManager&) = delete;
    HVUserProfileManager& operator=(const HVUserProfileManager&) = delete;

    HVDatalayer& datalayer() const { return datalayer_; }
    std::weak_ptr<HVUserProfileManagerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<HVUserProfileManagerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // The current profile; empty until the first refresh answers. Every assignment is published.
    Observable<std::optional<HVUserData>> profileData;

    // Fetches the profile and publishes it (on failure: the cached one, or none), rewrites the cache
    // when the profile's description changed, and when `showExpired` is true hands an expired
    // subscription to the delegate after stopping the tunnel. Then calls `completion` (may be empty)
    // with the errors, or with nothing on success.
    void refreshUserProfile(bool showExpired, ErrorsCompletion completion = {});

    // The profile query's answer as a profile; nothing when there is no answer record or it does not
    // decode (logged at debug level).
    std::optional<HVUserData> createAccount(const std::optional<ProfileQuery::Data>& graphAccountData) const;

    // True when the account may not connect: no profile, no account, VPN not available, no
    // subscriptions, or none of them "ACTIVE", "IN_TRIAL" or "NON_RENEWING".
    bool isSubscriptionExpired() const;
    // The account's plan includes the VPN / VPN-plus service.
    bool hasVPN() const;
    bool hasVPNPlus() const;

    // Local sign-out after an unauthorized answer: forgets the token, the WireGuard keys, the chosen
    // location, the published profile and its cache, then shows the login screen. A refresh still
    // under way completes without errors and changes nothing.
    //
    // A logout through the facade alone (the dashboard's sign-out button) forgets the keys, the
    // profile and its cache too, and also ends refreshes under way.
    void logout();

private:
    std::optional<HVUserData> cachedProfile() const;
    void storeInCache(const HVUserData& profile);
    void onProfileAnswer(bool showExpired, const ErrorsCompletion& completion,
                         HVDatalayerResult<std::optional<ProfileQuery::Data>> result);
    void forgetSignedInUser();

    HVDatalayer& datalayer_;
    std::weak_ptr<HVUserProfileManagerDelegate> delegate_;
    HVVPNSession& vpn_;
    HVKeyClearing& keys_;
    SettingsStore& settings_;
    QMetaObject::Connection loggedOut_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Bumped by logout(): refreshes asked for before it are answered without touching the profile.
    std::uint64_t generation_ = 0;
};

} // namespace hv
