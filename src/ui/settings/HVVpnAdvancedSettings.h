#pragma once
// The "App Settings" page of the "Secure VPN" tabs: keep-alive during sleep, state-level location
// choice, and the links to the key, default-port and auto-connect pages.

#include "common/Observable.h"
#include "ui/kit/HVTabItemView.h"

#include <QWidget>
#include <memory>

namespace Ui {
class HVVpnAdvancedSettings;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVPublicKeyView;
class HVSettingsNavigation;

class HVVpnAdvancedSettings : public QWidget, public HVTabItemView {
    Q_OBJECT
public:
    static constexpr const char* kKeepAliveKey = "HVKeepAliveOnSleep";
    // Auto-connect is built but not offered yet: its box stays hidden.
    static constexpr bool isAutoConnectEnabled = false;

    HVVpnAdvancedSettings(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent = nullptr);
    ~HVVpnAdvancedSettings() override;

    void initializeView() override;
    void viewDidAppear() override {}

    bool keepAliveStatus() const { return keepAliveStatus_; }
    // The public-key outlets the page holds but does not fill.
    HVPublicKeyView* vpnPublicKeyView() const;

public slots:
    void gotoRegenerateKeyView();
    void gotoDefaultPortView();
    void gotoAutoConnectView();
    void gotoSecureUserSettings();
    void toggleKeepAlive();
    void toggleStateSelection();

private:
    std::unique_ptr<Ui::HVVpnAdvancedSettings> ui_;
    HVAppManager& app_;
    HVSettingsNavigation* givenDashboard_;
    HVSettingsNavigation* dashboard_ = nullptr;
    bool keepAliveStatus_ = false;
    Subscription stateSelection_;
};

} // namespace hv::ui
