#pragma once
// Crash reporting and user feedback: starts the crash-report client once, keeps the signed-in user's
// identity in its scope, clears it at sign-out, and sends errors, messages, breadcrumbs and feedback.
//
// The DSN comes from the setting "HVCrashReportDSN"; none is built in, and without one nothing is
// reported. The service's TLS trust follows the API client's setting "HVApiTrustedCAFile".
// After sign-out neither reports nor feedback carry the former user's identity.

#include "api/MeQuery.h"
#include "foundation/HVLoggerManager.h"
#include "platform/CrashReportClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hv {

class SettingsStore;

class HVSentryManager {
public:
    static constexpr const char* kDsnKey = "HVCrashReportDSN";

    // The production options: DSN from the settings, environment "production", default personal data
    // on, crash records under the application-support folder.
    static CrashReportOptions standardOptions(SettingsStore& settings);
    static CrashReportOptions standardOptions();

    // Starts the client (and sends the crashes of earlier runs). Create it on the main thread.
    explicit HVSentryManager(std::shared_ptr<HVLoggerManager> loggerManager,
                             CrashReportOptions options = standardOptions());
    ~HVSentryManager();
    HVSentryManager(const HVSentryManager&) = delete;
    HVSentryManager& operator=(const HVSentryManager&) = delete;

    const std::optional<MeQuery::Data::Me>& profile() const { return profile_; }
    const std::shared_ptr<HVLoggerManager>& loggerManager() const { return loggerManager_; }
    void setLoggerManager(std::shared_ptr<HVLoggerManager> manager) { loggerManager_ = std::move(manager); }

    // With a user record: keeps it as `profile` and sets the scope's tags and user from it. Without
    // one, nothing changes.
    void configureScope(const std::optional<MeQuery::Data>& meData);
    // Clears the scope and forgets the user: nothing sent afterwards carries the identity.
    void clearScope();
    // Sends the comment as user feedback on `event` (a new info-level event when none is given);
    // `completion` runs on the main thread afterwards.
    void feedback(const std::string& comments, std::optional<CrashReportEvent> event = std::nullopt,
                  std::function<void()> completion = {});
    // An error object of `domain` and `code` whose "description" is `error`. Any thread.
    void log(const std::string& error, const std::string& domain, long long code);
    // A message. Any thread.
    void log(const std::string& message);
    // A debug-level breadcrumb. Any thread.
    void breadCrumb(const std::string& category, const std::string& message);

    // The same two reports through the manager of this process, when there is one.
    static void logShared(const std::string& error, const std::string& domain, long long code);
    static void logShared(const std::string& message);

    CrashReportClient& client() { return client_; }

private:
    std::shared_ptr<HVLoggerManager> loggerManager_;
    std::optional<MeQuery::Data::Me> profile_;
    CrashReportClient client_;
};

} // namespace hv
