#pragma once
// Opens a new e-mail in the user's mail program (the support e-mail with the log archive, the
// cancellation e-mail). Without a way to compose one, the user is told to write to support, and where
// the file to attach is.

#include "foundation/AlertPresenter.h"
#include "platform/EmailComposer.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hv {

class HVEmailController {
public:
    // Shows a folder in the desktop's file manager.
    using FolderOpener = std::function<void(const std::filesystem::path& folder)>;

    // With `openFolder`, the alert that names a file to attach by hand offers to show its folder.
    HVEmailController(EmailComposer& composer, AlertPresenter& alerts, std::string supportAddress,
                      FolderOpener openFolder = {});

    // `fileName` is accepted for callers that name the attachment; the draft attaches the file as it is.
    void sendMail(const std::string& to, const std::string& subject, const std::string& body,
                  const std::optional<std::filesystem::path>& attachmentUrl,
                  const std::optional<std::string>& fileName = std::nullopt);

private:
    EmailComposer& composer_;
    AlertPresenter& alerts_;
    std::string supportAddress_;
    FolderOpener openFolder_;
};

} // namespace hv
