#pragma once
// EmailComposer on `xdg-email`, run with an argument vector (never through a shell) and not waited
// for; its exit status, whenever it comes, tells whether a mail program took the draft.

#include "platform/EmailComposer.h"

#include <vector>

namespace hv {

class EmailComposerXdg final : public EmailComposer {
public:
    // `program` is looked up in PATH unless it is a path.
    explicit EmailComposerXdg(std::string program = "xdg-email");

    bool isAvailable() const override;
    bool compose(const std::string& to, const std::string& subject, const std::string& body,
                 const std::optional<std::filesystem::path>& attachment, Ended ended = {}) override;

    // A plain address (local@domain), which can never be read as an option or a URL.
    static bool isPlainAddress(const std::string& address);
    static std::vector<std::string> arguments(const std::string& to, const std::string& subject,
                                              const std::string& body,
                                              const std::optional<std::filesystem::path>& attachment);

private:
    std::string resolvedProgram() const;
    std::string program_;
};

} // namespace hv
