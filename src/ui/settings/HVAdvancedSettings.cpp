/*
 * The app settings page. The constructor wires five buttons to slots that only forward to the
 * settings navigation. initializeView subscribes to the coordinator's openAtLogin and showDockIcon
 * values, paints both toggles from the stored settings, fills in the version label and asks the
 * data layer for the latest published version. verifyUpdate turns that answer into the label text
 * and the update button's text. The forwarding slots work only after initializeView has copied the
 * given navigation into dashboardController_; before that, every click is ignored.
 */
#include "ui/settings/HVAdvancedSettings.h"

#include "app/HVAppManager.h"
#include "foundation/HVAppVersion.h"
#include "foundation/HVVersionOrder.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVAdvancedSettings.h"

#include <QPointer>

namespace hv::ui {

HVAdvancedSettings::HVAdvancedSettings(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVAdvancedSettings>()), app_(app),
      givenDashboard_(dashboard) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    connect(ui_->checkUpdateButton, &QAbstractButton::clicked, this, &HVAdvancedSettings::checkUpdate);
    connect(ui_->sendFeedbackButton, &QAbstractButton::clicked, this, &HVAdvancedSettings::sendFeedback);
    connect(ui_->openAtLoginButton, &QAbstractButton::clicked, this, &HVAdvancedSettings::toggleOpenAtLogin);
    connect(ui_->showDockIconButton, &QAbstractButton::clicked, this,
            &HVAdvancedSettings::toggleShowDockIcon);
    connect(ui_->logoutButton, &QAbstractButton::clicked, this, &HVAdvancedSettings::logoutUser);
}

HVAdvancedSettings::~HVAdvancedSettings() = default;

void HVAdvancedSettings::initializeView() {
    // The returned subscriptions are kept in cancellables_ so that the toggles keep following the
    // published values for as long as the page holds them.
    cancellables_.push_back(app_.openAtLogin.subscribe(
        this, [this](bool on) { HVSettingsLook::setToggle(ui_->openAtLoginButton, on); }));
    cancellables_.push_back(
        app_.showDockIcon.subscribe(this, [this](bool on) { setupShowDockInIconButton(on); }));
    // With nothing stored, open at login counts as off and the taskbar entry as on.
    const bool openAtLogin = app_.settings().boolean("HVOpenAtLogin").value_or(false);
    const bool showDockIcon = app_.settings().boolean("HVShowDockIcon").value_or(true);
    ui_->appVersionLabel->setText(QStringLiteral("App Version ") +
                                  QString::fromStdString(HVAppVersion::current().version));
    // From here on the button slots reach the navigation; a null navigation still leaves them
    // doing nothing.
    dashboardController_ = givenDashboard_;
    HVSettingsLook::setToggle(ui_->openAtLoginButton, openAtLogin);
    setupShowDockInIconButton(showDockIcon);

    // The answer arrives later, possibly after the page is gone, so the callback only reaches the
    // page through a QPointer.
    QPointer<HVAdvancedSettings> self(this);
    app_.datalayer().appVersion(HVAppVersion::kServiceOsKey, [self](auto result) {
        // A failed query leaves the label as it is.
        if (self && result.isSuccess())
            self->verifyUpdate(result.value());
    });
}

void HVAdvancedSettings::verifyUpdate(const std::optional<AppVersionQuery::Data>& data) {
    // No app record in the answer is shown the same way as an offer that is not newer.
    if (!data) {
        ui_->availableVersionLabel->setText(QStringLiteral("You have the latest version of Halvern"));
        showCheckButton();
        return;
    }
    const auto record = data->app();
    HVAppVersion offered;
    offered.name = record.name();
    offered.version = record.version();
    // The offer is always marked as the stable channel, whatever channel the record came from.
    offered.channel = HVAppChannel{HVAppChannel::Kind::stable, {}};
    offered.downloadUrl = record.downloadUrl();
    offered.checksum = record.checksum();
    // Published whatever the comparison says: the update hand-off reads it.
    app_.newAppVersion.set(offered);
    // Versions compare as dotted numbers, so that 2.10.0 counts as newer than 2.9.0.
    if (HVVersionOrder::isNewer(offered.version, HVAppVersion::current().version)) {
        ui_->availableVersionLabel->setText(QStringLiteral("A new version of Halvern is available: ") +
                                            QString::fromStdString(offered.version));
        // The press takes the same road as a check (the service is asked, the update sheet follows);
        // the button says where it leads.
        const QString update = tr("Update to %1").arg(QString::fromStdString(offered.version));
        ui_->checkUpdateButton->setText(update);
        ui_->checkUpdateButton->setAccessibleName(update);
    } else {
        ui_->availableVersionLabel->setText(QStringLiteral("You have the latest version of Halvern"));
        showCheckButton();
    }
}

// It also puts back the plain text after an earlier offer has renamed the button to "Update to …".
void HVAdvancedSettings::showCheckButton() {
    ui_->checkUpdateButton->setText(tr("Check for updates"));
    ui_->checkUpdateButton->setAccessibleName(tr("Check for updates"));
}

// Called with the stored value at start and by the showDockIcon subscription on each change.
void HVAdvancedSettings::setupShowDockInIconButton(bool state) {
    HVSettingsLook::setToggle(ui_->showDockIconButton, state);
}

// Ignored before initializeView or when the page was given no navigation; the same holds for
// feedback and logout below.
void HVAdvancedSettings::checkUpdate() {
    if (dashboardController_)
        dashboardController_->checkUpdate();
}

void HVAdvancedSettings::sendFeedback() {
    if (dashboardController_)
        dashboardController_->showSubmitFeedbackAlert();
}

void HVAdvancedSettings::logoutUser() {
    if (dashboardController_)
        dashboardController_->logoutUser();
}

// The dashboard holds the one implementation of both toggles (its own controls do the same); the
// page's buttons follow the published values through their subscriptions.
void HVAdvancedSettings::toggleOpenAtLogin() {
    if (dashboardController_)
        dashboardController_->toggleOpenAtLogin();
}

void HVAdvancedSettings::toggleShowDockIcon() {
    if (dashboardController_)
        dashboardController_->toggleShowDockIcon();
}

} // namespace hv::ui
