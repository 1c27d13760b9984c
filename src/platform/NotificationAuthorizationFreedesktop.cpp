/*
 * Implements notification authorization on the settings store and the session bus. status() only
 * reads the stored answer. request() probes the bus for a notification service, stores the result
 * and then answers.
 */
#include "common/SettingsStore.h"
#include "platform/NotificationAuthorization.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace hv {

namespace {

class NotificationAuthorizationFreedesktop final : public NotificationAuthorization {
public:
    explicit NotificationAuthorizationFreedesktop(SettingsStore& settings) : settings_(settings) {}

    void status(std::function<void(Status)> answer) override {
        // Any stored text other than "authorized" answers denied; only a missing key gives
        // notDetermined.
        const auto stored = settings_.text(kSettingKey);
        if (!stored)
            answer(Status::notDetermined);
        else if (*stored == "authorized")
            answer(Status::authorized);
        else
            answer(Status::denied);
    }

    void request(std::function<void(bool)> answer) override {
        const bool granted = serviceAvailable();
        // The outcome is stored even when it is a no, so later status() calls answer denied rather
        // than notDetermined.
        settings_.set(kSettingKey, granted ? "authorized" : "denied");
        answer(granted);
    }

private:
    static bool serviceAvailable() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a connected session bus and its bus interface there is no service to ask, so the
        // request is denied.
        if (!bus.isConnected() || !bus.interface())
            return false;
        const auto registered =
            bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
        // A service that is not running now still counts if the bus can start it on demand, which
        // the check below covers.
        if (registered.isValid() && registered.value())
            return true;
        // Many notification daemons start on first use through D-Bus activation.
        const auto activatable = bus.interface()->activatableServiceNames();
        return activatable.isValid() &&
               activatable.value().contains(QStringLiteral("org.freedesktop.Notifications"));
    }

    SettingsStore& settings_;
};

} // namespace

std::unique_ptr<NotificationAuthorization> NotificationAuthorization::system(SettingsStore& settings) {
    return std::make_unique<NotificationAuthorizationFreedesktop>(settings);
}

} // namespace hv
