/*
 * Drives the "App Settings" tab. The constructor only wires buttons; initializeView must run
 * before navigation works, since it copies the given dashboard into dashboard_ and subscribes the
 * state-selection switch. Keep-alive is held by the page and written to settings on each flip,
 * while state selection belongs to the server manager, whose publisher moves the switch. Each goto
 * slot asks the dashboard for a page and shows it, and does nothing without one.
 */
#include "ui/settings/HVVpnAdvancedSettings.h"

#include "app/HVAppManager.h"
#include "common/Log.h"
#include "ui/settings/HVPublicKeyView.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVVpnAdvancedSettings.h"

namespace hv::ui {

HVVpnAdvancedSettings::HVVpnAdvancedSettings(HVAppManager& app, HVSettingsNavigation* dashboard,
                                             QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVVpnAdvancedSettings>()), app_(app),
      givenDashboard_(dashboard) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    connect(ui_->keepAliveOnSleepButon, &QAbstractButton::clicked, this,
            &HVVpnAdvancedSettings::toggleKeepAlive);
    connect(ui_->showStateSelectionButton, &QAbstractButton::clicked, this,
            &HVVpnAdvancedSettings::toggleStateSelection);
    connect(ui_->regenerateKeyButton, &QAbstractButton::clicked, this,
            &HVVpnAdvancedSettings::gotoRegenerateKeyView);
    connect(ui_->defaultPortButton, &QAbstractButton::clicked, this,
            &HVVpnAdvancedSettings::gotoDefaultPortView);
    connect(ui_->autoConnectButton, &QAbstractButton::clicked, this,
            &HVVpnAdvancedSettings::gotoAutoConnectView);
}

HVVpnAdvancedSettings::~HVVpnAdvancedSettings() = default;

HVPublicKeyView* HVVpnAdvancedSettings::vpnPublicKeyView() const {
    return ui_->vpnPublicKeyView;
}

void HVVpnAdvancedSettings::initializeView() {
    dashboard_ = givenDashboard_;
    // An absent key reads as off.
    keepAliveStatus_ = app_.settings().boolean(kKeepAliveKey).value_or(false);
    HVSettingsLook::setToggle(ui_->keepAliveOnSleepButon, keepAliveStatus_);
    // The page lives as long as the dashboard, across sign-ins: the switch follows the setting, which a
    // sign-out turns off.
    stateSelection_ = app_.serverManager().isStateSelectionPublisher.subscribe(
        this, [this](bool on) { HVSettingsLook::setToggle(ui_->showStateSelectionButton, on); });
    // isAutoConnectEnabled is a compile-time false, so this box is always hidden.
    ui_->autoConnectBox->setVisible(isAutoConnectEnabled);
}

void HVVpnAdvancedSettings::toggleKeepAlive() {
    // Flips the page's own view of the setting, not a fresh read of the key.
    keepAliveStatus_ = !keepAliveStatus_;
    HVSettingsLook::setToggle(ui_->keepAliveOnSleepButon, keepAliveStatus_);
    // The key is written after the switch moves, so settings and screen hold the same value.
    app_.settings().set(kKeepAliveKey, keepAliveStatus_);
}

void HVVpnAdvancedSettings::toggleStateSelection() {
    auto& servers = app_.serverManager();
    // Only the server manager's value changes here; the switch redraws when its publisher reports
    // the change through the subscription made in initializeView.
    servers.setIsStateSelection(!servers.isStateSelection());
}

void HVVpnAdvancedSettings::gotoRegenerateKeyView() {
    // The dashboard's getter may build the page afresh before goTo shows it.
    if (dashboard_)
        dashboard_->goTo(dashboard_->dashboardRegenerateKeyView());
}

void HVVpnAdvancedSettings::gotoDefaultPortView() {
    if (dashboard_)
        dashboard_->goTo(dashboard_->dashboardDefaultPortView());
}

void HVVpnAdvancedSettings::gotoAutoConnectView() {
    if (dashboard_)
        dashboard_->goTo(dashboard_->autoConnectSettingsView());
}

void HVVpnAdvancedSettings::gotoSecureUserSettings() {
    if (!dashboard_) {
        // Unlike the other goto slots, a missing dashboard is logged here.
        logWarning("No HVDashboardViewController");
        return;
    }
    dashboard_->goTo(dashboard_->dashboardSecureVPNSettings());
}

} // namespace hv::ui
