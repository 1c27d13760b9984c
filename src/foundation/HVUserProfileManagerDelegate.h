#pragma once

#include <functional>

namespace hv {

// What the profile manager needs of the application coordinator, which implements it.
class HVUserProfileManagerDelegate {
public:
    virtual ~HVUserProfileManagerDelegate() = default;
    // A refresh asked to show expiry found the subscription expired (the tunnel is already being
    // stopped). `completion` may be empty.
    virtual void handleSubscriptionExpired(std::function<void()> completion) = 0;
    // The user was signed out locally: show the login screen (userAuthViewState = login).
    virtual void showLoginAfterLogout() = 0;
};

} // namespace hv
