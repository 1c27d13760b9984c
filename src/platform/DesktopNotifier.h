#pragma once

#include <memory>
#include <string>
#include <vector>

namespace hv {

// Posts a desktop notification: how the application tells the user something while its window is
// closed. Whether the user allows notifications is NotificationAuthorization's question; callers ask
// it first. Posting never blocks and a desktop without a notification service shows nothing.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void post(const std::string& title, const std::string& body) = 0;

    // The freedesktop Notifications service on the session bus.
    static std::shared_ptr<DesktopNotifier> system();
};

// For tests: records what was posted.
class DesktopNotifierFake final : public DesktopNotifier {
public:
    struct Posted {
        std::string title;
        std::string body;
    };
    void post(const std::string& title, const std::string& body) override { posted.push_back({title, body}); }
    std::vector<Posted> posted;
};

} // namespace hv
