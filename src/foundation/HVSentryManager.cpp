/*
 * Wraps the crash-report client. standardOptions assembles the client settings from the settings
 * store and the app identity. The constructor starts the client and registers the first live
 * manager in a process-wide atomic pointer that the static logShared calls use, and the destructor
 * unregisters it. configureScope copies the signed-in user into the client scope and into
 * profile_, which feedback later reads for the reporter's name and e-mail; clearScope empties
 * both.
 */
#include "foundation/HVSentryManager.h"

#include "api/HVApiController.h"
#include "api/HVDeviceInfo.h"
#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/SettingsStore.h"
#include "common/SystemInfo.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

namespace hv {

namespace {

// Holds the registered manager; while it is null, logShared drops its reports.
std::atomic<HVSentryManager*> current{nullptr};

} // namespace

CrashReportOptions HVSentryManager::standardOptions(SettingsStore& settings) {
    CrashReportOptions options;
    // A missing setting becomes an empty string, both here and for the CA file.
    options.dsn = settings.text(kDsnKey).value_or("");
    options.environment = "production";
    options.sendDefaultPii = true;
    options.release =
        AppIdentity::appName() + "@" + AppIdentity::appCurrentVersion() + "+" + AppIdentity::appBuild();
    options.caFile = settings.text(HVApiController::kTrustedCAFileKey).value_or("");
    options.cacheDirectory = (Paths::dataDir() / "Crash Reports").string();
    const OsVersion os = operatingSystemVersion();
    // The version is written as major.minor.patch; for example, 6.8.0.
    options.osContext = {{"name", "Linux"},
                         {"version", std::to_string(os.major) + "." + std::to_string(os.minor) + "." +
                                         std::to_string(os.patch)}};
    return options;
}

CrashReportOptions HVSentryManager::standardOptions() {
    return standardOptions(SettingsStore::standard());
}

HVSentryManager::HVSentryManager(std::shared_ptr<HVLoggerManager> loggerManager, CrashReportOptions options)
    : loggerManager_(std::move(loggerManager)), client_(std::move(options)) {
    client_.start();
    HVSentryManager* expected = nullptr;
    // The exchange succeeds only while no manager is registered, so a second manager leaves the
    // first in place and is not reached by logShared.
    current.compare_exchange_strong(expected, this);
}

HVSentryManager::~HVSentryManager() {
    HVSentryManager* self = this;
    // The slot is cleared only if it still points at this manager, so destroying an unregistered
    // manager leaves the registered one alone.
    current.compare_exchange_strong(self, nullptr);
}

void HVSentryManager::configureScope(const std::optional<MeQuery::Data>& meData) {
    if (!meData)
        return;
    const auto me = meData->me();
    if (!me)
        return;
    // The profile is replaced only when a user record is present; a response without one keeps the
    // previous profile and scope.
    profile_ = me;
    const std::map<std::string, std::string> tags = {
        {"Arch", HVDeviceInfo::hardware()},
        {"BundleID", HVDeviceInfo::bundleId()},
        {"os", HVDeviceInfo::os()},
        {"osVersion", HVDeviceInfo::osVersion()},
        {"APP", "Halvern-ios"},
        {"Id", me->id()},
        {"Email", me->email()},
        {"FirstName", me->firstName()},
        {"LastName", me->lastName()},
        {"Name", me->name()},
        {"TwoFactorAuthEnabled", me->authyEnabled().value_or(false) ? "1" : "0"},
    };
    client_.configureScope([&](CrashReportScope& scope) {
        scope.tags = tags;
        // The e-mail fills both the second and the third user field.
        scope.user = CrashReportUser{me->id(), me->email(), me->email()};
    });
}

void HVSentryManager::clearScope() {
    client_.configureScope([](CrashReportScope& scope) { scope.clear(); });
    // Feedback after sign-out must not name the former user.
    profile_.reset();
}

void HVSentryManager::feedback(const std::string& comments, std::optional<CrashReportEvent> event,
                               std::function<void()> completion) {
    CrashReportEvent report = event ? std::move(*event) : CrashReportEvent::make(CrashReportLevel::Info);
    // An event handed in without an id gets a fresh one, so the feedback always has an event id to
    // point at.
    if (report.eventId.empty())
        report.eventId = CrashReportEvent::make(report.level).eventId;
    // A missing logger manager is only logged; the feedback is still sent.
    if (!loggerManager_)
        logError("[HVSentryManager] Feedback sent without a logger manager");
    CrashReportFeedback feedback;
    feedback.eventId = report.eventId;
    feedback.comments = comments;
    feedback.email = profile_ ? profile_->email() : "";
    feedback.name = profile_ ? profile_->name() : "";
    // Capturing only builds the reports and queues them for the client's thread: nothing here waits.
    client_.captureEvent(std::move(report));
    client_.captureFeedback(feedback);
    if (completion)
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(completion), Qt::QueuedConnection);
}

void HVSentryManager::log(const std::string& error, const std::string& domain, long long code) {
    client_.captureError(domain, code, {{"description", error}});
}

void HVSentryManager::log(const std::string& message) {
    client_.captureMessage(message);
}

void HVSentryManager::breadCrumb(const std::string& category, const std::string& message) {
    client_.addBreadcrumb({{}, CrashReportLevel::Debug, category, message});
}

void HVSentryManager::logShared(const std::string& error, const std::string& domain, long long code) {
    // Without a registered manager the report is dropped without notice.
    if (auto* manager = current.load())
        manager->log(error, domain, code);
}

void HVSentryManager::logShared(const std::string& message) {
    if (auto* manager = current.load())
        manager->log(message);
}

} // namespace hv
