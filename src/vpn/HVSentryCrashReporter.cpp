/*
 * Forwards the VPN core's errors, messages and breadcrumbs to the application's crash-report
 * manager. logError passes the description first, then the domain and the code.
 */
#include "vpn/HVSentryCrashReporter.h"

#include "foundation/HVSentryManager.h"

namespace hv {

void HVSentryCrashReporter::logError(const std::string& domain, int code, const std::string& description) {
    sentry_.log(description, domain, code);
}

void HVSentryCrashReporter::logMessage(const std::string& message) {
    sentry_.log(message);
}

void HVSentryCrashReporter::breadCrumb(const std::string& category, const std::string& message) {
    sentry_.breadCrumb(category, message);
}

} // namespace hv
