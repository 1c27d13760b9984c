/*
 * The account page of the settings tabs: it shows the signed-in user's names and e-mail each time
 * it is initialised or appears. Its update button opens the account portal in the browser, and its
 * cancel button forwards to the settings navigation.
 */
#include "ui/settings/HVAccountSettings.h"

#include "app/HVAppManager.h"
#include "platform/ServiceAddresses.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVAccountSettings.h"

#include <QDesktopServices>
#include <QUrl>

namespace hv::ui {

HVAccountSettings::HVAccountSettings(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVAccountSettings>()), app_(app) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    connect(ui_->updateAccountButton, &QAbstractButton::clicked, this,
            &HVAccountSettings::updateAccountSettings);
    // Without a navigation nothing could handle a cancellation, so the button is hidden rather
    // than left doing nothing.
    if (dashboard)
        connect(ui_->cancelSubscriptionButton, &QAbstractButton::clicked, this,
                [dashboard] { dashboard->cancelSubscription(); });
    else
        ui_->cancelSubscriptionButton->hide();
}

HVAccountSettings::~HVAccountSettings() = default;

void HVAccountSettings::displayCurrentUserData() {
    const auto profile = app_.userProfileManager().profileData.get();
    if (!profile || !profile->me)
        return;
    ui_->firstName->setText(QString::fromStdString(profile->me->firstName));
    ui_->lastName->setText(QString::fromStdString(profile->me->lastName));
    ui_->email->setText(QString::fromStdString(profile->me->email));
}

void HVAccountSettings::updateAccountSettings() {
    // The address is parsed in strict mode, and only a valid https address is opened. An empty,
    // malformed or plain http address makes the press do nothing.
    const QUrl portal(QString::fromStdString(ServiceAddresses::accountPortalUrl(app_.settings())),
                      QUrl::StrictMode);
    if (portal.isValid() && portal.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(portal);
}

} // namespace hv::ui
