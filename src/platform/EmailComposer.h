#pragma once
// The desktop's "compose a new e-mail" service: opens a draft in the user's mail program with the
// recipient, subject and body filled in and a file attached.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hv {

class EmailComposer {
public:
    virtual ~EmailComposer() = default;
    // False when the desktop offers no way to compose an e-mail.
    virtual bool isAvailable() const = 0;
    // Whether the composer, once launched, handed the draft on (false: no mail program set up).
    using Ended = std::function<void(bool handedOn)>;
    // Opens the draft without waiting for the mail program; false when it could not be launched.
    // `ended` runs later on the main thread if the composer ends (it may wait for the draft).
    virtual bool compose(const std::string& to, const std::string& subject, const std::string& body,
                         const std::optional<std::filesystem::path>& attachment, Ended ended = {}) = 0;
};

} // namespace hv
