#include "foundation/HVEmailController.h"

#include "common/Log.h"

namespace hv {

HVEmailController::HVEmailController(EmailComposer& composer, AlertPresenter& alerts,
                                     std::string supportAddress)
    : composer_(composer), alerts_(alerts), supportAddress_(std::move(supportAddress)) {}

void HVEmailController::sendMail(const std::string& to, const std::string& subject, const std::string& body,
                                 const std::optional<std::filesystem::path>& attachmentUrl,
                                 const std::optional<std::string>&) {
    // A mail program that cannot be launched leaves the user as stuck as having none.
    if (!composer_.isAvailable() || !composer_.compose(to, subject, body, attachmentUrl)) {
        logError("[HVEmailController] No e-mail program could open the draft");
        alerts_.showAlert("Error", "Unable to send email. Please contact " + supportAddress_ + ".", "OK");
    }
}

} // namespace hv
