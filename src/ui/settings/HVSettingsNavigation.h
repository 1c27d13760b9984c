#pragma once
// What the settings pages ask of the dashboard that shows them: its pages, moving between them, and
// the actions that belong to the dashboard (update check, feedback and logout sheets, the open-at-login
// and dock-icon toggles, the progress overlay). The dashboard implements it; a page without one does
// nothing where it would need it.

class QWidget;

namespace hv::ui {

class HVSettingsNavigation {
public:
    virtual ~HVSettingsNavigation() = default;

    // Makes `page` the dashboard's current page.
    virtual void goTo(QWidget* page) = 0;
    // The pages, built again when the previous one has gone.
    virtual QWidget* dashboardRegenerateKeyView() = 0;
    virtual QWidget* dashboardDefaultPortView() = 0;
    virtual QWidget* autoConnectSettingsView() = 0;
    virtual QWidget* dashboardSecureVPNSettings() = 0;
    // The DNS-filtering page, built on first use.
    virtual QWidget* vpnPlusView() = 0;
    // Back to the "Secure VPN" tabs as they were.
    virtual void backToSecureUserSettings() = 0;

    virtual void checkUpdate() = 0;
    virtual void showSubmitFeedbackAlert() = 0;
    virtual void logoutUser() = 0;
    virtual void toggleOpenAtLogin() = 0;
    virtual void toggleShowDockIcon() = 0;
    // Writes the cancellation e-mail to support.
    virtual void cancelSubscription() {}

    // The root window's progress overlay.
    virtual void showProgressView() = 0;
    virtual void hideProgressView() = 0;
};

} // namespace hv::ui
