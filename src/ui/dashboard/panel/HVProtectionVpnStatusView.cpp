/*
 * Fills the protection card from the app coordinator and relabels it whenever the address, its
 * checking flag, the tunnel status or internet availability is published. Status and availability
 * changes are queued onto the widget's event loop. applyStatus and labelActive then set the status
 * row, badge and toggle, and showAddress rebuilds the address, location, provider and network
 * rows. shownStatus_ and networkAvailable_ are the state these steps share: showAddress reads
 * shownStatus_, so applyStatus stores it before calling it.
 */
#include "ui/dashboard/panel/HVProtectionVpnStatusView.h"

#include "app/HVAppManager.h"
#include "ui/dashboard/panel/HVPanelStyle.h"
#include "ui/dashboard/panel/HVTunnelStatusText.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"
#include "ui_HVProtectionVpnStatusView.h"

#include <QPainter>
#include <QPainterPath>

namespace hv::ui {

HVProtectionVpnStatusView::HVProtectionVpnStatusView(HVAppManager& app, QWidget* parent)
    : QWidget(parent), app_(app), ui_(std::make_unique<Ui::HVProtectionVpnStatusView>()) {
    ui_->setupUi(this);
    HVPanelStyle::title(ui_->vpnStatusLabel, 15);
    ui_->secureStatusLabel->setFont(HVFonts::inter(11, QFont::DemiBold));
    for (QLabel* caption : {ui_->ipCaption, ui_->locationCaption, ui_->ispCaption, ui_->networkCaption})
        HVPanelStyle::secondary(caption, 11);
    for (QLabel* value :
         {ui_->currentIPLabel, ui_->currentLocationLabel, ui_->currentIspLabel, ui_->currentNetworkLabel})
        HVPanelStyle::primary(value, 12);
    // A switch to assistive technology: checked while connected. A press does not flip it by itself;
    // the tunnel's status does.
    ui_->vpnToggleButton->setCheckable(true);
    HVFocus::markConnectionControl(ui_->vpnToggleButton);
    connect(ui_->vpnToggleButton, &QPushButton::clicked, this, [this] {
        toggleVPN();
        // The click has already flipped the checkable button; this puts it back to match the
        // tunnel now, so only a published status moves it.
        ui_->vpnToggleButton->setChecked(app_.tunnelStatus() == TunnelStatus::active);
    });

    // The coordinator publishes the address on the main thread: applied at once.
    userIpAddressCancellable_.push_back(
        app_.userIpAddress.subscribe(this, [this](const std::string&) { showAddress(); }));
    userIpAddressCancellable_.push_back(
        app_.userIpAddressChecking.subscribe(this, [this](bool) { showAddress(); }));
    viewStateCancellable_.push_back(
        app_.connection().tunnelStatus.subscribe(this, [this](const TunnelStatus& status) {
            // The status is copied into a queued task, so the card changes from its own event loop
            // after the publication returns.
            QMetaObject::invokeMethod(
                this, [this, status] { applyStatus(status); }, Qt::QueuedConnection);
        }));
    availabilityCancellable_ = app_.currentInternetAvailability.subscribe(this, [this](bool available) {
        QMetaObject::invokeMethod(
            this,
            [this, available] {
                networkAvailable_ = available;
                // Only an active tunnel's status row and badge depend on the network: an active
                // tunnel with the network gone says it waits for the network and shows Offline.
                if (shownStatus_ == TunnelStatus::active)
                    labelActive();
                showAddress();
            },
            Qt::QueuedConnection);
    });
}

HVProtectionVpnStatusView::~HVProtectionVpnStatusView() = default;

void HVProtectionVpnStatusView::toggleVPN() {
    app_.toggleVPN();
}

void HVProtectionVpnStatusView::showAddress() {
    // The last network's name would read as if it were still there.
    ui_->currentNetworkLabel->setText(networkAvailable_ ? QString::fromStdString(app_.currentNetworkName())
                                                        : QString());
    // What was known before a change of status belongs to the other status: never shown beside it.
    if (app_.userIpAddressChecking.get()) {
        // While checking, the address, location and provider rows all read Checking...; the
        // network row keeps its name.
        for (QLabel* value : {ui_->currentIPLabel, ui_->currentLocationLabel, ui_->currentIspLabel})
            value->setText(tr("Checking..."));
    } else {
        ui_->currentIPLabel->setText(QString::fromStdString(app_.userIpAddress.get()));
        ui_->currentLocationLabel->setText(QString::fromStdString(app_.userCountryName()));
        // Chosen by the coordinator's status, not shownStatus_: while active the provider row
        // names the service and the location becomes the chosen or automatic country when one is
        // known.
        if (app_.tunnelStatus() == TunnelStatus::active) {
            ui_->currentIspLabel->setText(QStringLiteral("Halvern Networks"));
            updateSelectedCountryLabel();
        } else {
            ui_->currentIspLabel->setText(QString::fromStdString(app_.userIspProvider()));
        }
    }
    // Until the tunnel has settled the address is about to change, whatever was known.
    if (shownStatus_ == TunnelStatus::activating)
        ui_->currentIPLabel->setText(tr("Changes once connected"));
    else if (shownStatus_ == TunnelStatus::deactivating)
        ui_->currentIPLabel->setText(tr("Changes once disconnected"));
    // Runs last, after the status overrides, so any row still empty, such as the network row while
    // offline, reads Unavailable.
    sayWhatIsUnavailable();
}

void HVProtectionVpnStatusView::updateSelectedCountryLabel() {
    auto config = app_.vpnManager().config.get();
    // Without a config the location row keeps what showAddress gave it.
    if (!config)
        return;
    std::optional<std::string> name;
    // Automatic: the country of the published automatic server, if there is one; otherwise the
    // configured country name.
    if (config->isAutomatic) {
        if (auto server = app_.serverManager().automaticServer.get())
            name = server->countryName;
    } else {
        name = config->countryName;
    }
    // The chosen state is never shown here.
    if (name)
        ui_->currentLocationLabel->setText(QString::fromStdString(*name));
}

void HVProtectionVpnStatusView::applyStatus(TunnelStatus status) {
    // The toggle is set only for these four statuses.
    if (status == TunnelStatus::inactive || status == TunnelStatus::activating ||
        status == TunnelStatus::active || status == TunnelStatus::deactivating)
        ui_->vpnToggleButton->setChecked(status == TunnelStatus::active);
    // Activating and deactivating keep the previous badge and change only the status row and
    // toggle image.
    switch (status) {
    case TunnelStatus::inactive:
        ui_->vpnStatusLabel->setText(tr("Not Connected"));
        setToggleImage(QStringLiteral("ico_ios_toggle_off"));
        setBadge(tr("Exposed"), HVColors::named("ExposedColorBox"), HVColors::named("ExposedTextColor"));
        break;
    case TunnelStatus::activating:
        ui_->vpnStatusLabel->setText(tr("Connecting..."));
        setToggleImage(QStringLiteral("ico_ios_toggle_on"));
        break;
    case TunnelStatus::active:
        setToggleImage(QStringLiteral("ico_ios_toggle_on"));
        labelActive();
        break;
    case TunnelStatus::deactivating:
        ui_->vpnStatusLabel->setText(tr("Disconnecting..."));
        setToggleImage(QStringLiteral("ico_ios_toggle_off"));
        break;
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
    case TunnelStatus::waiting:
        // These return before shownStatus_ is stored, so the card keeps showing the last of the
        // four statuses above.
        return;
    }
    // Stored before showAddress reads it. For example, on activating the address row becomes
    // Changes once connected.
    shownStatus_ = status;
    showAddress();
    // Once active, an address row that still contains Exposed IP is emptied and then refilled as
    // Unavailable.
    if (status == TunnelStatus::active &&
        ui_->currentIPLabel->text().contains(QStringLiteral("Exposed IP"))) {
        ui_->currentIPLabel->clear();
        sayWhatIsUnavailable();
    }
}

void HVProtectionVpnStatusView::labelActive() {
    if (networkAvailable_) {
        ui_->vpnStatusLabel->setText(tr("Connected"));
        setBadge(tr("Protected"), HVColors::named("ProtectedColorBox"),
                 HVColors::named("ProtectedTextColor"));
    } else {
        ui_->vpnStatusLabel->setText(HVTunnelStatusText::waitingForNetwork());
        setBadge(tr("Offline"), HVColors::named("ExposedColorBox"), HVColors::named("ExposedTextColor"));
    }
}

void HVProtectionVpnStatusView::sayWhatIsUnavailable() {
    // Offline (or before the first answer) a row says so rather than showing an empty value.
    for (QLabel* value :
         {ui_->currentIPLabel, ui_->currentLocationLabel, ui_->currentIspLabel, ui_->currentNetworkLabel})
        if (value->text().isEmpty())
            value->setText(tr("Unavailable"));
}

void HVProtectionVpnStatusView::setBadge(const QString& text, const QColor& fill, const QColor& textColor) {
    // Kept for badgeFillColor().
    badgeFill_ = fill;
    ui_->secureStatusLabel->setText(text);
    // The selector names the box's object, so the background and rounding apply to that frame
    // only, not to the label inside it.
    ui_->secureStatusLabelBox->setStyleSheet(
        QStringLiteral("QFrame#secureStatusLabelBox { background: %1; border-radius: 6px; }")
            .arg(fill.name()));
    HVPanelStyle::setTextColor(ui_->secureStatusLabel, textColor);
    // The network row takes the badge's text colour too.
    HVPanelStyle::setTextColor(ui_->currentNetworkLabel, textColor);
}

void HVProtectionVpnStatusView::setToggleImage(const QString& name) {
    toggleImage_ = name;
    ui_->vpnToggleButton->setIcon(HVImages::icon(name));
}

void HVProtectionVpnStatusView::paintEvent(QPaintEvent*) {
    HVPanelStyle::paintCard(this, 14);
}

} // namespace hv::ui
