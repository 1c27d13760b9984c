#pragma once

#include <string>

namespace hv {

class SettingsStore;

// Where the user manages the account and whom they write to: the settings "HVAccountPortalURL" and
// "HVSupportEmail", with the build's defaults when missing or empty.
struct ServiceAddresses {
    static constexpr const char* kAccountPortalKey = "HVAccountPortalURL";
    static constexpr const char* kSupportEmailKey = "HVSupportEmail";

    // Always ends in "/", so the sign-up page is accountPortalUrl() + "order".
    static std::string accountPortalUrl(const SettingsStore& settings);
    static std::string signUpUrl(const SettingsStore& settings);
    static std::string supportEmail(const SettingsStore& settings);

    static std::string defaultAccountPortalUrl();
    static std::string defaultSupportEmail();
};

} // namespace hv
