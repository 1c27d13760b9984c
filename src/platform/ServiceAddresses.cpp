/*
 * Gives the account portal and support addresses. A non-empty stored setting wins over the
 * build-time default, and the portal address is made to end in '/'.
 */
#include "platform/ServiceAddresses.h"

#include "common/SettingsStore.h"

#ifndef HALVERN_ACCOUNT_PORTAL_URL
#error "HALVERN_ACCOUNT_PORTAL_URL comes from src/platform/CMakeLists.txt"
#endif
#ifndef HALVERN_SUPPORT_EMAIL
#error "HALVERN_SUPPORT_EMAIL comes from src/platform/CMakeLists.txt"
#endif

namespace hv {

namespace {
// A portal value without a final slash gets one, so appending "order" adds a path segment instead
// of extending the last one.
std::string withSlash(std::string url) {
    if (url.empty() || url.back() != '/')
        url.push_back('/');
    return url;
}
} // namespace

std::string ServiceAddresses::defaultAccountPortalUrl() {
    return withSlash(HALVERN_ACCOUNT_PORTAL_URL);
}

std::string ServiceAddresses::defaultSupportEmail() {
    return HALVERN_SUPPORT_EMAIL;
}

std::string ServiceAddresses::accountPortalUrl(const SettingsStore& settings) {
    const auto stored = settings.text(kAccountPortalKey);
    // A stored but empty text falls back to the default.
    return stored && !stored->empty() ? withSlash(*stored) : defaultAccountPortalUrl();
}

std::string ServiceAddresses::signUpUrl(const SettingsStore& settings) {
    return accountPortalUrl(settings) + "order";
}

std::string ServiceAddresses::supportEmail(const SettingsStore& settings) {
    const auto stored = settings.text(kSupportEmailKey);
    return stored && !stored->empty() ? *stored : defaultSupportEmail();
}

} // namespace hv
