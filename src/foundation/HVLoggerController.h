#pragma once
// Log export: the logs of every Halvern program (and the installer's, where they exist) packed into
// one ZIP archive, saved where the user chooses (export) or on the desktop and attached to a new
// support e-mail (Share Logs).
//
// Archive layout: one top folder named by a fresh UUID, holding "Halvern", "HalvernHelper",
// "HalvernDNSHelper", "HalvernUpdater" (folders) and "Halvern-postinstall.log",
// "Halvern-preinstall.log" (files), each only when it exists; entries are stored uncompressed.
// The sources are staged in a private temporary folder (0700) that is removed afterwards. A run
// that cannot write a complete archive is an error and leaves any earlier archive in place.

#include "foundation/AlertPresenter.h"
#include "foundation/HVEmailController.h"
#include "foundation/HVUserData.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hv {

class HVLoggerController : public QObject {
    Q_OBJECT
public:
    // What the export needs of the window side: the main window, and a save panel shown on it.
    class Window {
    public:
        virtual ~Window() = default;
        virtual bool hasMainWindow() const = 0;
        // Calls `chosen` on the main thread with the confirmed location, or nothing when cancelled.
        virtual void askSaveLocation(const std::string& prompt, const std::string& nameFieldLabel,
                                     const std::string& proposedName,
                                     std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;
    };
    using ProfileSource = std::function<std::optional<HVUserData>()>;

    static constexpr const char* kDefaultSupportHalvernEmail = "support@halvern.org";

    // `profile` gives the signed-in user's current profile (the profile manager's value).
    HVLoggerController(AlertPresenter& alerts, HVEmailController& email, Window& window,
                       ProfileSource profile, std::string supportAddress = kDefaultSupportHalvernEmail,
                       QObject* parent = nullptr);

    // Paths::desktopLogsZip(): the desktop folder (or home), Halvern-Logs.zip
    static std::filesystem::path destinationLogURL();
    // The sources under the user's home, in archive order.
    static std::vector<std::filesystem::path> logSources();

    // Builds the archive at `destination` (default: destinationLogURL()). Blocking: run it off the main
    // thread. True and the archive's path when a complete archive is in place, else false and nothing.
    // Every occurrence of a text of `secrets` (and any private key an earlier version logged) is
    // replaced by "<redacted>" in the archive's copies.
    static std::pair<bool, std::optional<std::filesystem::path>>
    writeLogForExport(const std::optional<std::filesystem::path>& destination = std::nullopt,
                      const std::vector<std::string>& secrets = {});

    // The secrets of the signed-in user (sign-in token, private key), asked on the main thread at
    // each export.
    using SecretSource = std::function<std::vector<std::string>()>;
    void setSecretSource(SecretSource secrets) { secrets_ = std::move(secrets); }

    // The export action: asks where to save "Logs.zip" and writes it there.
    void exportLogs();
    // The Share Logs action: writes the archive to destinationLogURL() and opens the support e-mail.
    // `finished` (tests) runs on the main thread once the e-mail or the error alert is out.
    void shareLogs(std::function<void()> finished = {});

    // Subject and body of the support e-mail for a profile.
    static std::string shareSubject(const std::optional<HVUserData>& profile);
    static std::string shareBody(const std::optional<HVUserData>& profile);

private:
    AlertPresenter& alerts_;
    HVEmailController& email_;
    Window& window_;
    ProfileSource profile_;
    std::string supportAddress_;
    SecretSource secrets_;
};

} // namespace hv
