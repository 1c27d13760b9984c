/*
 * Builds the "Settings" tab, showing either the DNS-filtering box or the upgrade box according to
 * the account's plan. initializeView draws once, adopts the dashboard and subscribes to profile
 * changes so the boxes follow the plan; viewDidAppear redraws as well. The upgrade button only
 * opens an alert that names the account portal's host.
 */
#include "ui/settings/HVVpnSettings.h"

#include "app/HVAppManager.h"
#include "common/Log.h"
#include "platform/ServiceAddresses.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVVpnSettings.h"

#include <QUrl>

namespace hv::ui {

HVVpnSettings::HVVpnSettings(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVVpnSettings>()), app_(app), givenDashboard_(dashboard) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    connect(ui_->vpnPlusButton, &QAbstractButton::clicked, this, &HVVpnSettings::goToVpnPlusView);
    connect(ui_->upgradeButton, &QAbstractButton::clicked, this, &HVVpnSettings::upgradeToVpnPlus);
}

HVVpnSettings::~HVVpnSettings() = default;

void HVVpnSettings::initializeView() {
    displayCurrentUserData();
    // Until this runs dashboard_ stays null and goToVpnPlusView only logs a warning.
    dashboard_ = givenDashboard_;
    userProfileCancellable_.push_back(app_.userProfileManager().profileData.subscribe(
        this, [this](const auto&) { displayCurrentUserData(); }));
}

void HVVpnSettings::displayCurrentUserData() {
    const auto profile = app_.userProfileManager().profileData.get();
    // A missing profile or account counts as no VPN Plus, so the upgrade box shows until the
    // profile arrives.
    const bool vpnPlus = profile && profile->account && profile->account->usage.vpnPlus.available;
    ui_->upgradeToVpnPlusView->setVisible(!vpnPlus);
    ui_->vpnPlusSettingsView->setVisible(vpnPlus);
}

void HVVpnSettings::goToVpnPlusView() {
    if (!dashboard_) {
        logWarning("No HVDashboardViewController");
        return;
    }
    dashboard_->goTo(dashboard_->vpnPlusView());
}

QString HVVpnSettings::upgradeMessage(const QString& siteName) {
    return QStringLiteral(
               "Upgrading your subscription is not currently possible in the application. Please visit ") +
           siteName + QStringLiteral(" to renew your subscription.");
}

void HVVpnSettings::upgradeToVpnPlus() {
    // Only the portal URL's host goes into the message, not its scheme or path.
    const auto portal = QUrl(QString::fromStdString(ServiceAddresses::accountPortalUrl(app_.settings())));
    app_.alert().showAlertController("Upgrade Subscription", upgradeMessage(portal.host()).toStdString(), {},
                                     "OK");
}

} // namespace hv::ui
