#pragma once

#include <functional>
#include <memory>

namespace hv {

class SettingsStore;

// Whether the user lets the application post desktop notifications. The desktop has no per-app
// permission prompt, so the user's answer on our own permission screen is kept in the settings
// ("HVNotificationAuthorization"); a request is granted only when a notification service (the
// freedesktop Notifications interface on the session bus) is there to show them.
class NotificationAuthorization {
public:
    enum class Status { notDetermined, denied, authorized };
    static constexpr const char* kSettingKey = "HVNotificationAuthorization";

    virtual ~NotificationAuthorization() = default;
    // Answers on the main thread.
    virtual void status(std::function<void(Status)> answer) = 0;
    // Records the user's yes and answers whether notifications can be shown.
    virtual void request(std::function<void(bool granted)> answer) = 0;

    static std::unique_ptr<NotificationAuthorization> system(SettingsStore& settings);
};

// For tests: answers at once with the held status; a request answers `grant`.
class NotificationAuthorizationFake final : public NotificationAuthorization {
public:
    void status(std::function<void(Status)> answer) override { answer(current); }
    void request(std::function<void(bool)> answer) override {
        ++requests;
        current = grant ? Status::authorized : Status::denied;
        answer(grant);
    }
    Status current = Status::authorized;
    bool grant = true;
    int requests = 0;
};

} // namespace hv
