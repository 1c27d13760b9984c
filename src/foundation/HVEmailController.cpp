#include "foundation/HVEmailController.h"

#include "common/Log.h"
#include "common/Paths.h"

namespace hv {

HVEmailController::HVEmailController(EmailComposer& composer, AlertPresenter& alerts,
                                     std::string supportAddress, FolderOpener openFolder)
    : composer_(composer), alerts_(alerts), supportAddress_(std::move(supportAddress)),
      openFolder_(std::move(openFolder)) {}

namespace {

// A path in the home folder as the user knows it ("~/Desktop/Halvern-Logs.zip"): short enough for a
// line of its own, where a long one would be broken mid-name.
std::string shownPath(const std::filesystem::path& file) {
    const auto relative = file.lexically_relative(Paths::home());
    if (relative.empty() || *relative.begin() == "..")
        return file.string();
    return "~/" + relative.string();
}

} // namespace

void HVEmailController::sendMail(const std::string& to, const std::string& subject, const std::string& body,
                                 const std::optional<std::filesystem::path>& attachmentUrl,
                                 const std::optional<std::string>&) {
    // A mail program that cannot be launched, or that gives up, leaves the user as stuck as having none.
    auto tellUser = [&alerts = alerts_, supportAddress = supportAddress_, attachmentUrl,
                     openFolder = openFolder_] {
        logError("[HVEmailController] No e-mail program could open the draft");
        const std::string contact = "Unable to send email. Please contact " + supportAddress;
        if (!attachmentUrl) {
            alerts.showAlert("Error", contact + ".", "OK");
            return;
        }
        // The file was made for this e-mail: without saying where it is, the user cannot send it.
        const std::string message = contact + " and attach the file saved at\n" + shownPath(*attachmentUrl);
        if (!openFolder) {
            alerts.showAlert("Error", message, "OK");
            return;
        }
        const auto folder = attachmentUrl->parent_path();
        alerts.showAlert("Error", message, "OK", "Open Folder", [openFolder, folder] { openFolder(folder); });
    };
    const auto ended = [tellUser](bool handedOn) {
        if (!handedOn)
            tellUser();
    };
    if (!composer_.isAvailable() || !composer_.compose(to, subject, body, attachmentUrl, ended))
        tellUser();
}

} // namespace hv
