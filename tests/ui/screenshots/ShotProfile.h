#pragma once
// The signed-in user the shots show: Ada Lovelace on a plan, with or without VPN Plus.

#include "AppTestWorld.h"

#include <string>

namespace hv::screenshots {

inline void signInForShot(testing::AppTestWorld& world, bool vpnPlus = true,
                          const std::string& plan = "VPN Yearly") {
    HVUserData data;
    HVUserMe me;
    me.firstName = "Ada";
    me.lastName = "Lovelace";
    me.email = "ada.lovelace@example.org";
    data.me = me;
    HVAccount account;
    HVChargebeeSubscription subscription;
    subscription.itemPrices.push_back(HVChargebeeItemPrice{plan, 1, "YEAR"});
    account.subscriptions.push_back(subscription);
    account.usage.vpnPlus.available = vpnPlus;
    data.account = account;
    world.app->userProfileManager().profileData.set(data);
    world.app->userAuthViewState.set(HVAuthenticationViewState::app);
}

} // namespace hv::screenshots
