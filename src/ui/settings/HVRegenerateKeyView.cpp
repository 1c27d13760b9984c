#include "ui/settings/HVRegenerateKeyView.h"

#include "app/HVAppManager.h"
#include "foundation/SharedHelpers.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFocus.h"
#include "ui/settings/HVSettingsLook.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui_HVRegenerateKey.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVVpnTunnelsManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace hv::ui {

namespace {
// A key shorter than this counts as no key, both in shownKey and in the button states below.
constexpr std::size_t kShownKeyLength = 19;
}

HVRegenerateKeyView::HVRegenerateKeyView(HVAppManager& app, HVSettingsNavigation* dashboard, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::HVRegenerateKey>()), app_(app), dashboard_(dashboard) {
    ui_->setupUi(this);
    HVSettingsLook::applyPage(this);
    connect(ui_->copyKeyButton, &QAbstractButton::clicked, this, &HVRegenerateKeyView::copyKey);
    connect(ui_->regenerateKeyButton, &QAbstractButton::clicked, this, &HVRegenerateKeyView::regenerateKey);
    connect(ui_->verifyKeyButton, &QAbstractButton::clicked, this, &HVRegenerateKeyView::verifyKey);
    if (dashboard_)
        connect(ui_->backButton, &QAbstractButton::clicked, this,
                [this] { dashboard_->backToSecureUserSettings(); });
    HVFocus::closeOnEscape(this, ui_->backButton);
    // Filled once here; after a successful regeneration the reply fills it again.
    updateRegenerateKeyView();
    // Stays hidden until the first regeneration answer arrives.
    ui_->publicKeyStatusLabel->hide();
    // Asking to disconnect first is only true while there is a tunnel to disconnect.
    tunnelStatusCancellable_ =
        app_.connection().tunnelStatus.subscribe(this, [this](const TunnelStatus& status) {
            QString hint = tr("A new key pair replaces the current one on this computer and on the service.");
            if (status != TunnelStatus::inactive)
                hint += QLatin1Char(' ') + tr("Disconnect the VPN first.");
            ui_->regenerateHint->setText(hint);
        });
}

HVRegenerateKeyView::~HVRegenerateKeyView() = default;

// A 30-character key shows its first 19 characters and "..."; a 10-character or empty one shows
// "No public key...".
QString HVRegenerateKeyView::shownKey(const std::string& publicKey) {
    if (publicKey.size() >= kShownKeyLength)
        return QString::fromStdString(publicKey.substr(0, kShownKeyLength)) + QStringLiteral("...");
    return QStringLiteral("No public key...");
}

void HVRegenerateKeyView::updateRegenerateKeyView() {
    auto& keys = app_.keyManager();
    const std::string publicKey = keys.getPublicKey();
    ui_->publicKeyValueLabel->setText(shownKey(publicKey));
    // Without a key there is no age to tell and nothing to copy or verify.
    const bool hasKey = publicKey.size() >= kShownKeyLength;
    ui_->copyKeyButton->setEnabled(hasKey);
    ui_->verifyKeyButton->setEnabled(hasKey);
    ui_->publicKeyAgeLabel->setVisible(hasKey);
    const auto date = keys.keyGenerationDate();
    // With no generation date the age reads "a moment", shown only when there is a key.
    const auto age = date ? timeAgoSinceDate(*date, app_.scheduler().clock()) : std::string("a moment");
    ui_->publicKeyAgeLabel->setText(hasKey ? QStringLiteral("Generated ") + QString::fromStdString(age) +
                                                 QStringLiteral(" ago")
                                           : QString());
}

void HVRegenerateKeyView::copyKey() {
    // Copies the whole key from the key manager, not the shortened text on the page.
    QGuiApplication::clipboard()->setText(QString::fromStdString(app_.keyManager().getPublicKey()));
}

void HVRegenerateKeyView::verifyKey() {
    // Takes the same path as regenerateKey: the disconnect check, the overlay and a new key pair,
    // with the outcome shown in the status label.
    regenerateKey();
}

void HVRegenerateKeyView::regenerateKey() {
    // Checked against the app's status at the moment of the click, apart from the hint the
    // subscription keeps.
    if (app_.tunnelStatus() != TunnelStatus::inactive) {
        app_.alert().showAlertForError("VPN Connected Error",
                                       textErrors("Please disconnect VPN before regenerating key."));
        return;
    }
    if (dashboard_)
        dashboard_->showProgressView();
    // Becomes null if the page is destroyed before the answer comes; the reply checks it before
    // touching ui_.
    QPointer<HVRegenerateKeyView> self(this);
    auto* dashboard = dashboard_;
    // The overlay belongs to the dashboard, not to this page: it goes when the work ends, also when
    // the user has left the page meanwhile. (A navigation that is no QObject outlives the work.)
    QPointer<QObject> dashboardAlive = dynamic_cast<QObject*>(dashboard_);
    // Tells a null QPointer for a dashboard that has been destroyed apart from a dashboard that
    // was never a QObject; only in the second case is the overlay hidden without the liveness
    // check.
    const bool dashboardIsObject = dashboardAlive != nullptr;
    // Captured by reference, so the reply needs the app manager to outlive the key work.
    auto& app = app_;
    // The errors are copied into the posted lambda, since it runs after this callback has
    // returned.
    app_.keyManager().reGenerateAndUpdatePublicKey(
        [self, dashboard, dashboardAlive, dashboardIsObject, &app](const std::optional<ApiErrors>& errors) {
            // The answer comes from a helper thread; the page lives on the main thread.
            QMetaObject::invokeMethod(
                qApp,
                [self, dashboard, dashboardAlive, dashboardIsObject, &app, errors] {
                    if (dashboard && (dashboardAlive || !dashboardIsObject))
                        dashboard->hideProgressView();
                    // The page is gone: an error is still reported through the app's alert, and
                    // there is nothing left to update.
                    if (!self) {
                        if (errors)
                            app.alert().showAlertForError("Key Generation Error", *errors);
                        return;
                    }
                    auto* status = self->ui_->publicKeyStatusLabel;
                    // On failure the alert and an "invalid" status in the named exposed colour;
                    // the key text and age are left unchanged.
                    if (errors) {
                        app.alert().showAlertForError("Key Generation Error", *errors);
                        status->setText(QStringLiteral("The key is invalid"));
                        status->setStyleSheet(
                            QStringLiteral("color: %1;").arg(HVColors::named("ExposedTextColor").name()));
                    } else {
                        // Refreshed before the status is set, so the shown key, its age and the
                        // button states match the new pair.
                        self->updateRegenerateKeyView();
                        status->setText(QStringLiteral("The key is valid"));
                        status->setStyleSheet(
                            QStringLiteral("color: %1;").arg(HVColors::named("ProtectedTextColor").name()));
                    }
                    // Shown for either outcome and not hidden again by this page.
                    status->show();
                },
                Qt::QueuedConnection);
        });
}

} // namespace hv::ui
