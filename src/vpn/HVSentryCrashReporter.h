#pragma once

#include "vpn/CrashReporter.h"

namespace hv {

class HVSentryManager;

// The VPN core's reports, sent through the application's crash-report manager.
class HVSentryCrashReporter final : public CrashReporter {
public:
    explicit HVSentryCrashReporter(HVSentryManager& sentry) : sentry_(sentry) {}
    void logError(const std::string& domain, int code, const std::string& description) override;
    void logMessage(const std::string& message) override;
    void breadCrumb(const std::string& category, const std::string& message) override;

private:
    HVSentryManager& sentry_;
};

} // namespace hv
