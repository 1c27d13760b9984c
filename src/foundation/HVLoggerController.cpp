#include "foundation/HVLoggerController.h"

#include "common/Background.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "foundation/HVAppIdentity.h"
#include "foundation/HVAppVersion.h"
#include "foundation/ZipManager.h"

#include <QUuid>
#include <cstdlib>
#include <sys/stat.h>

namespace hv {

namespace fs = std::filesystem;

namespace {

// Copies a folder's regular files and sub-folders; links are not followed out of the logs.
void copyFolder(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directory(to, error);
    if (error)
        return;
    for (const auto& entry : fs::directory_iterator(from, error)) {
        if (entry.is_symlink(error))
            continue;
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory(error))
            copyFolder(entry.path(), target);
        else if (entry.is_regular_file(error))
            fs::copy_file(entry.path(), target, error);
    }
}

// A private (0700) folder in the temporary folder, or nothing.
std::optional<fs::path> makePrivateTempFolder() {
    std::string pattern = (Paths::tempDir() / "Halvern-Logs-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return fs::path(pattern);
}

} // namespace

HVLoggerController::HVLoggerController(AlertPresenter& alerts, HVEmailController& email, Window& window,
                                       ProfileSource profile, std::string supportAddress, QObject* parent)
    : QObject(parent), alerts_(alerts), email_(email), window_(window), profile_(std::move(profile)),
      supportAddress_(std::move(supportAddress)) {}

fs::path HVLoggerController::destinationLogURL() {
    return Paths::desktopLogsZip();
}

std::vector<fs::path> HVLoggerController::logSources() {
    return {Paths::logsDir("Halvern"),
            Paths::logsDir("HalvernHelper"),
            Paths::logsDir("HalvernDNSHelper"),
            Paths::logsDir("HalvernUpdater"),
            Paths::logsDir("Halvern-postinstall.log"),
            Paths::logsDir("Halvern-preinstall.log")};
}

std::pair<bool, std::optional<fs::path>>
HVLoggerController::writeLogForExport(const std::optional<fs::path>& destination) {
    const fs::path target = destination.value_or(destinationLogURL());
    std::error_code error;
    if (!destination)
        fs::create_directories(target.parent_path(), error); // a fresh home may have no Desktop yet

    const auto staging = makePrivateTempFolder();
    if (!staging)
        return {false, std::nullopt};
    const fs::path folder =
        *staging / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    fs::create_directory(folder, error);
    if (error) {
        fs::remove_all(*staging, error);
        return {false, std::nullopt};
    }
    for (const auto& source : logSources()) {
        // A source that is missing (or unreadable) is left out.
        if (fs::is_symlink(source, error))
            continue;
        if (fs::is_directory(source, error))
            copyFolder(source, folder / source.filename());
        else if (fs::is_regular_file(source, error))
            fs::copy_file(source, folder / source.filename(), error);
    }
    const auto zipError = ZipManager::zipItem(folder, target);
    fs::remove_all(*staging, error);
    if (zipError)
        return {false, std::nullopt};
    return {true, target};
}

void HVLoggerController::exportLogs() {
    if (!window_.hasMainWindow())
        return;
    window_.askSaveLocation("Save", "Save Logs to", "Logs.zip", [this](std::optional<fs::path> chosen) {
        if (!chosen)
            return;
        runInBackground(
            this, [chosen] { return writeLogForExport(chosen); },
            [this](std::pair<bool, std::optional<fs::path>> result) {
                if (!result.first)
                    alerts_.showAlert("Write Logs Error",
                                      "Halvern is unable to write logs to temporary location", "OK");
            });
    });
}

std::string HVLoggerController::shareSubject(const std::optional<HVUserData>& profile) {
    std::string subject =
        "Share Logs for " + AppIdentity::appName() + " " + HVAppVersion::current().version + " ";
    if (profile && profile->me)
        subject += "from " + profile->me->firstName + " " + profile->me->lastName;
    return subject;
}

std::string HVLoggerController::shareBody(const std::optional<HVUserData>& profile) {
    if (!profile || !profile->account)
        return {};
    const HVAccount& account = *profile->account;
    std::vector<std::string> lines = {
        "BundleId: " + AppIdentity::bundleIdentifier(),
        "OS: macOS",
        "Version / Build: " + AppIdentity::appVersionBuild(),
        "OS Version: " + AppIdentity::osVersion(),
        "Hardware: " + AppIdentity::hardware(),
        "Name: " + account.owner.fullName,
        "Email: " + account.owner.email,
    };
    if (!account.subscriptions.empty())
        lines.push_back("Subscription status: " + account.subscriptions.front().status);
    std::string body;
    for (size_t i = 0; i < lines.size(); ++i)
        body += (i ? "\n" : "") + lines[i];
    return body;
}

void HVLoggerController::shareLogs(std::function<void()> finished) {
    const std::string subject = shareSubject(profile_ ? profile_() : std::nullopt);
    runInBackground(
        this, [] { return writeLogForExport(); },
        [this, subject, finished](std::pair<bool, std::optional<fs::path>> result) {
            if (!result.first || !result.second) {
                alerts_.showAlert("Export Log Error", "Unable to write log files", "OK");
            } else {
                const std::string body = shareBody(profile_ ? profile_() : std::nullopt);
                email_.sendMail(supportAddress_, subject, body, result.second);
            }
            if (finished)
                finished();
        });
}

} // namespace hv
