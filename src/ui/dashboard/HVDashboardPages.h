#pragma once
// Builds the dashboard's parts: the control panel, the protection page, the location picker and the
// settings pages by name. One place, so a part that arrives later replaces its stand-in here only.

#include <QString>

class QWidget;

namespace hv::ui {

class HVDashboardViewController;

class HVDashboardPages {
public:
    static constexpr const char* kVpnSettings = "HVVpnSettings";
    static constexpr const char* kVpnAdvancedSettings = "HVVpnAdvancedSettings";
    static constexpr const char* kAccountSettings = "HVAccountSettings";
    static constexpr const char* kAdvancedSettings = "HVAdvancedSettings";
    static constexpr const char* kDefaultPort = "HVDefaultPort";
    static constexpr const char* kAutoConnectSettings = "HVAutoConnectSettings";
    static constexpr const char* kRegenerateKey = "HVRegenerateKey";
    static constexpr const char* kVpnPlusSettings = "HVVPNPlusSettings";

    // "HVVPNControlView": connection button, selected location and account panel.
    static QWidget* controlPanel(HVDashboardViewController& dashboard);
    // "HVProtectionAreaView": the protection status card on the page background.
    static QWidget* protectionArea(HVDashboardViewController& dashboard);
    // "HVLocationView": the location picker.
    static QWidget* locationView(HVDashboardViewController& dashboard);
    // A settings page by name; null for a name that names none.
    static QWidget* settingsPage(HVDashboardViewController& dashboard, const QString& name);
};

} // namespace hv::ui
