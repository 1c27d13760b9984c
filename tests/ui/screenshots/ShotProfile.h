#pragma once
// What the shots show alike: the signed-in user (Ada Lovelace on a plan, with or without VPN Plus), the
// version offered as an update, and the public address.

#include "AppTestWorld.h"

#include <nlohmann/json.hpp>
#include <string>

namespace hv::screenshots {

// The version a newer release is offered as, in every shot that offers one.
inline constexpr const char* kOfferedVersion = "1.1.0";

// The service's answer to "which address do I have" once connected: the VPN server's own address (from
// the documentation ranges), where the service on loopback would see only the caller's. A fault of
// the service that sets the whole answer.
inline nlohmann::json connectedAddressFault() {
    const nlohmann::json answer{
        {"__typename", "HvVpnIpInfo"}, {"ip", "203.0.113.24"}, {"country", "CA"},   {"countryName", "Canada"},
        {"city", "Toronto"},           {"state", ""},          {"stateCode", ""},   {"province", ""},
        {"provinceCode", ""},          {"postalCode", ""},     {"latitude", 43.65}, {"longitude", -79.38},
        {"isp", "Halvern VPN"},        {"isSecure", true}};
    return {{"kind", "setField"}, {"path", "currentIp"}, {"value", answer}};
}

inline void signInForShot(testing::AppTestWorld& world, bool vpnPlus = true,
                          const std::string& plan = "VPN Yearly") {
    HVUserData data;
    HVUserMe me;
    me.firstName = "Ada";
    me.lastName = "Lovelace";
    me.email = "ada@example.org"; // as the service's seed has her
    data.me = me;
    HVAccount account;
    HVChargebeeSubscription subscription;
    subscription.itemPrices.push_back(HVChargebeeItemPrice{plan, 1, "YEAR"});
    account.subscriptions.push_back(subscription);
    account.usage.vpnPlus.available = vpnPlus;
    data.account = account;
    // Cached as a signed-in application has it, so a refresh that cannot reach the service keeps it
    // (the panel and the pages would otherwise disagree about the plan).
    const std::string cached = data.toJsonText();
    world.settings.set(HVUserProfileManager::kProfileDataKey,
                       SettingsStore::Bytes(cached.begin(), cached.end()));
    world.app->userProfileManager().profileData.set(data);
    world.app->userAuthViewState.set(HVAuthenticationViewState::app);
}

} // namespace hv::screenshots
