/*
 * Builds the log archive used both for export and for the support e-mail. Each source from
 * logSources() is copied into a fresh UUID-named folder inside a private temporary folder, and
 * every copied file passes through withoutSecrets on the way. The folder is then zipped to the
 * target, and the temporary folder is removed whatever the zip result. exportLogs asks the window
 * for a location, while shareLogs uses the desktop path; both fetch the secrets on the main
 * thread, run writeLogForExport through runInBackground, and handle the result in a second
 * callback that shows an alert or hands the archive to the e-mail controller.
 */
#include "foundation/HVLoggerController.h"

#include "common/Background.h"
#include "common/HVAppIdentity.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "foundation/HVAppVersion.h"
#include "foundation/ZipManager.h"

#include <QUuid>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <sys/stat.h>

namespace hv {

namespace fs = std::filesystem;

namespace {

// Blanks the value after each `name` followed by `separator` (blanks around it allowed), up to
// `end` (one of its characters) or the end of the line.
void redactValues(std::string& text, std::string_view name, char separator, std::string_view end) {
    // Visits every occurrence of `name`. A match that is not followed, after blanks, by
    // `separator` is skipped, so a plain mention of the word stays as it is.
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        std::size_t i = at + name.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size() || text[i] != separator)
            continue;
        ++i;
        // Opening quotes are skipped as well. For `"privateKey": "abc"` with end `"`, the value
        // starts at a and stops before the closing quote, giving `"privateKey": "<redacted>"`.
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '"'))
            ++i;
        // A newline always ends the value, so a value without its closing quote blanks only the
        // rest of its line. For `PrivateKey = abc def` with end " \t\r", the value stops at the
        // space and the line becomes `PrivateKey = <redacted> def`.
        const std::size_t stop = text.find_first_of(std::string(end) + "\n", i);
        const std::size_t length = (stop == std::string::npos ? text.size() : stop) - i;
        // An empty value, such as a separator at the very end of the text, is left unchanged.
        if (length > 0)
            text.replace(i, length, "<redacted>");
    }
}

// The logs leave the machine in the archive: a secret that an earlier version wrote into them
// (its helper bridge logged the key pair whole) must not go with them.
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets) {
    // The JSON form stops at the closing quote. The key=value form stops at whitespace or a
    // carriage return, so a CR before the newline survives.
    redactValues(text, "\"privateKey\"", ':', "\"");
    redactValues(text, "PrivateKey", '=', " \t\r");
    for (const auto& secret : secrets) {
        // The marker replaces the match in place. The next search starts one character later,
        // inside the inserted "<redacted>".
        if (secret.size() < 8) // a shorter "secret" would blank out ordinary words
            continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1))
            text.replace(at, secret.size(), "<redacted>");
    }
    return text;
}

void copyWithoutSecrets(const fs::path& from, const fs::path& to, const std::vector<std::string>& secrets) {
    std::ifstream in(from, std::ios::binary);
    // A file that cannot be opened is left out of the archive, and nothing reports it.
    if (!in)
        return;
    // The whole file is read into memory and written in binary mode, so every byte other than the
    // redacted ones comes through unchanged.
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::ofstream(to, std::ios::binary) << withoutSecrets(text, secrets);
}

// Copies a folder's regular files and sub-folders; links are not followed out of the logs.
void copyFolder(const fs::path& from, const fs::path& to, const std::vector<std::string>& secrets) {
    std::error_code error;
    // A folder that cannot be created stops the copy of its whole subtree. Its parent is always
    // the staging folder or a folder just made one level up.
    fs::create_directory(to, error);
    if (error)
        return;
    for (const auto& entry : fs::directory_iterator(from, error)) {
        // Links are checked first because is_directory and is_regular_file follow them. Entries
        // that are neither folders nor regular files also fall through both branches and are left
        // out.
        if (entry.is_symlink(error))
            continue;
        const fs::path target = to / entry.path().filename();
        if (entry.is_directory(error))
            copyFolder(entry.path(), target, secrets);
        else if (entry.is_regular_file(error))
            copyWithoutSecrets(entry.path(), target, secrets);
    }
}

// A private (0700) folder in the temporary folder, or nothing.
std::optional<fs::path> makePrivateTempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700. This is
    // why the pattern is a mutable string and the result is read back from it.
    std::string pattern = (Paths::tempDir() / "Halvern-Logs-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    return fs::path(pattern);
}

} // namespace

// secrets_ starts empty, so until setSecretSource is called only the two private-key patterns are
// redacted.
HVLoggerController::HVLoggerController(AlertPresenter& alerts, HVEmailController& email, Window& window,
                                       ProfileSource profile, std::string supportAddress, QObject* parent)
    : QObject(parent), alerts_(alerts), email_(email), window_(window), profile_(std::move(profile)),
      supportAddress_(std::move(supportAddress)) {}

fs::path HVLoggerController::destinationLogURL() {
    return Paths::desktopLogsZip();
}

std::vector<fs::path> HVLoggerController::logSources() {
    // Each entry's filename becomes its name inside the archive folder, and this order is the
    // order of copying.
    return {Paths::logsDir("Halvern"),
            Paths::logsDir("HalvernHelper"),
            Paths::logsDir("HalvernDNSHelper"),
            Paths::logsDir("HalvernUpdater"),
            Paths::logsDir("Halvern-postinstall.log"),
            Paths::logsDir("Halvern-preinstall.log")};
}

std::pair<bool, std::optional<fs::path>>
HVLoggerController::writeLogForExport(const std::optional<fs::path>& destination,
                                      const std::vector<std::string>& secrets) {
    // Only the default desktop target gets its parent created here; a chosen destination's folder
    // is not created.
    const fs::path target = destination.value_or(destinationLogURL());
    std::error_code error;
    if (!destination)
        fs::create_directories(target.parent_path(), error); // a fresh home may have no Desktop yet

    const auto staging = makePrivateTempFolder();
    if (!staging)
        return {false, std::nullopt};
    // This UUID folder becomes the archive's single top folder, so its name differs on each run.
    const fs::path folder =
        *staging / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    fs::create_directory(folder, error);
    if (error) {
        fs::remove_all(*staging, error);
        return {false, std::nullopt};
    }
    // Errors from the checks are ignored. A source that cannot be queried answers false to all
    // three checks and is skipped.
    for (const auto& source : logSources()) {
        // A source that is missing (or unreadable) is left out.
        if (fs::is_symlink(source, error))
            continue;
        if (fs::is_directory(source, error))
            copyFolder(source, folder / source.filename(), secrets);
        else if (fs::is_regular_file(source, error))
            copyWithoutSecrets(source, folder / source.filename(), secrets);
    }
    const auto zipError = ZipManager::zipItem(folder, target);
    // The staging folder is removed before the zip result is looked at, so it does not outlive the
    // call once it exists.
    fs::remove_all(*staging, error);
    if (zipError)
        return {false, std::nullopt};
    return {true, target};
}

void HVLoggerController::exportLogs() {
    // Without a main window there is nowhere to show the save panel, so the action does nothing.
    if (!window_.hasMainWindow())
        return;
    window_.askSaveLocation("Save", "Save Logs to", "Logs.zip", [this](std::optional<fs::path> chosen) {
        if (!chosen)
            return;
        runInBackground(
            this,
            [chosen, secrets = secrets_ ? secrets_() : std::vector<std::string>()] {
                return writeLogForExport(chosen, secrets);
            },
            [this](std::pair<bool, std::optional<fs::path>> result) {
                // Only a failure is reported; a successful export shows nothing.
                if (!result.first)
                    alerts_.showAlert("Write Logs Error",
                                      "Halvern is unable to write logs to temporary location", "OK");
            });
    });
}

std::string HVLoggerController::shareSubject(const std::optional<HVUserData>& profile) {
    // The version is followed by a space even when no name is appended, so an anonymous subject
    // ends in a blank.
    std::string subject =
        "Share Logs for " + AppIdentity::appName() + " " + HVAppVersion::current().version + " ";
    if (profile && profile->me)
        subject += "from " + profile->me->firstName + " " + profile->me->lastName;
    return subject;
}

std::string HVLoggerController::shareBody(const std::optional<HVUserData>& profile) {
    // Without an account the body is entirely empty, and the device lines are dropped too.
    if (!profile || !profile->account)
        return {};
    const HVAccount& account = *profile->account;
    std::vector<std::string> lines = {
        "BundleId: " + AppIdentity::bundleIdentifier(),
        "OS: " + AppIdentity::osName(),
        "Version / Build: " + AppIdentity::appVersionBuild(),
        "OS Version: " + AppIdentity::osVersion(),
        "Hardware: " + AppIdentity::hardware(),
        "Name: " + account.owner.fullName,
        "Email: " + account.owner.email,
    };
    // Only the first subscription's status is included.
    if (!account.subscriptions.empty())
        lines.push_back("Subscription status: " + account.subscriptions.front().status);
    std::string body;
    // Lines are joined with newlines, with no trailing newline.
    for (size_t i = 0; i < lines.size(); ++i)
        body += (i ? "\n" : "") + lines[i];
    return body;
}

void HVLoggerController::shareLogs(std::function<void()> finished) {
    // The subject reads the profile before the archive is built and the body reads it afterwards,
    // so each sees the profile at its own moment.
    const std::string subject = shareSubject(profile_ ? profile_() : std::nullopt);
    runInBackground(
        this,
        [secrets = secrets_ ? secrets_() : std::vector<std::string>()] {
            return writeLogForExport(std::nullopt, secrets);
        },
        [this, subject, finished](std::pair<bool, std::optional<fs::path>> result) {
            // A success flag without a path is also treated as an error.
            if (!result.first || !result.second) {
                alerts_.showAlert("Export Log Error", "Unable to write log files", "OK");
            } else {
                const std::string body = shareBody(profile_ ? profile_() : std::nullopt);
                email_.sendMail(supportAddress_, subject, body, result.second);
            }
            // finished runs after either outcome.
            if (finished)
                finished();
        });
}

} // namespace hv
