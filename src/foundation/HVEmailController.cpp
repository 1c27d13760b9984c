#include "foundation/HVEmailController.h"

#include "common/Log.h"

namespace hv {

HVEmailController::HVEmailController(EmailComposer& composer, AlertPresenter& alerts,
                                     std::string supportAddress)
    : composer_(composer), alerts_(alerts), supportAddress_(std::move(supportAddress)) {}

void HVEmailController::sendMail(const std::string& to, const std::string& subject, const std::string& body,
                                 const std::optional<std::filesystem::path>& attachmentUrl,
                                 const std::optional<std::string>&) {
    // A mail program that cannot be launched, or that gives up, leaves the user as stuck as having none.
    auto tellUser = [&alerts = alerts_, supportAddress = supportAddress_, attachmentUrl] {
        logError("[HVEmailController] No e-mail program could open the draft");
        // The file was made for this e-mail: without saying where it is, the user cannot send it.
        const std::string attach =
            attachmentUrl ? " and attach the file saved at " + attachmentUrl->string() : std::string();
        alerts.showAlert("Error", "Unable to send email. Please contact " + supportAddress + attach + ".",
                         "OK");
    };
    const auto ended = [tellUser](bool handedOn) {
        if (!handedOn)
            tellUser();
    };
    if (!composer_.isAvailable() || !composer_.compose(to, subject, body, attachmentUrl, ended))
        tellUser();
}

} // namespace hv
