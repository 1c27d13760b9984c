/*
 * Keeps the selected-location button in step with the VPN config, the published automatic server
 * and the tunnel status, each reaching the widget as a queued task. applyLabel builds content from
 * the values of that moment through HVSelectedLocationLabel and records whether the choice is
 * automatic. That flag, isAutomatedServerSelected_, then decides whether a new automatic server is
 * shown and whether an inactive tunnel resets the label to Fastest. display is where the text,
 * tooltip, picture and badge are written, and setLocationButtonEnabled is where the button's
 * state, tint and chevron colour are set.
 */
#include "ui/dashboard/panel/HVSelectedLocationView.h"

#include "app/HVAppManager.h"
#include "ui/dashboard/panel/HVPanelStyle.h"
#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFlags.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVImages.h"
#include "ui_HVSelectedLocationView.h"

#include <QPainter>
#include <QPainterPath>

namespace hv::ui {

namespace {
// The size at which both named images and flags are fetched.
const QSize flagSize(32, 24);
} // namespace

HVSelectedLocationView::HVSelectedLocationView(HVAppManager& app, QWidget* parent)
    : HVKeepButtonOnTopView(parent), app_(app), ui_(std::make_unique<Ui::HVSelectedLocationView>()) {
    ui_->setupUi(this);
    HVPanelStyle::secondary(ui_->captionLabel, 10);
    HVPanelStyle::primary(ui_->locationTextLabel, 14);
    HVPanelStyle::secondary(ui_->chevronLabel, 20);
    ui_->autoLocationBadgeImageView->setFont(HVFonts::inter(9, QFont::DemiBold));
    ui_->autoLocationBadgeImageView->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px; padding: 2px 8px; }")
            .arg(HVColors::named("AccentColor", QColor(0x4c, 0x5f, 0xd5)).name()));
    // Starts enabled with a clear tint.
    setLocationButtonEnabled(true);
    // The label names the location; the flag and the chevron only show it.
    HVAccessibility::setDecorative(ui_->locationImageView);
    HVAccessibility::setDecorative(ui_->chevronLabel);

    auto& vpn = app_.vpnManager();
    auto& servers = app_.serverManager();
    viewStateCancellable_.push_back(
        vpn.config.subscribe(this, [this](const auto&) { updateSelectedCountryLabel(); }));
    viewStateCancellable_.push_back(servers.automaticServer.subscribe(
        this, [this](const std::optional<HVAutomaticSelectedServer>& server) {
            // Decided at publication: a choice published before the first label task is ignored.
            if (!server || !isAutomatedServerSelected_)
                return;
            QMetaObject::invokeMethod(
                this, [this, server = *server] { applyAutomaticServer(server); }, Qt::QueuedConnection);
        }));
    viewStateCancellable_.push_back(
        app_.connection().tunnelStatus.subscribe(this, [this](const TunnelStatus& status) {
            QMetaObject::invokeMethod(
                this, [this, status] { applyStatus(status); }, Qt::QueuedConnection);
        }));
}

HVSelectedLocationView::~HVSelectedLocationView() = default;

QPushButton* HVSelectedLocationView::locationButton() const {
    return ui_->locationButton;
}

void HVSelectedLocationView::updateSelectedCountryLabel() {
    // Queued, so each request reads the values current when it runs, not when it was made.
    QMetaObject::invokeMethod(
        this, [this] { applyLabel(); }, Qt::QueuedConnection);
}

void HVSelectedLocationView::applyLabel() {
    // The values of this moment, not those that asked for the refresh.
    auto content = HVSelectedLocationLabel::forChoice(
        app_.vpnManager().config.get(), app_.serverManager().automaticServer.get(), app_.tunnelStatus(),
        app_.serverManager().isStateSelection());
    // forChoice marks content automatic only for an automatic config, so after a chosen location
    // later automatic servers are not shown.
    isAutomatedServerSelected_ = content.automatic;
    display(content);
}

void HVSelectedLocationView::applyAutomaticServer(const HVAutomaticSelectedServer& server) {
    display(HVSelectedLocationLabel::forAutomaticServer(server, app_.serverManager().isStateSelection()));
}

void HVSelectedLocationView::applyStatus(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::inactive:
        // Once the tunnel is down an automatic choice is unknown again: the label returns to
        // Fastest with its image and the badge hidden. A chosen location keeps its label.
        if (isAutomatedServerSelected_) {
            HVSelectedLocationContent content;
            content.text = QString::fromLatin1(HVSelectedLocationLabel::fastest);
            content.imageName = QString::fromLatin1(HVSelectedLocationLabel::automaticImage);
            content.badgeVisible = false;
            display(content);
        }
        setLocationButtonEnabled(true);
        break;
    case TunnelStatus::activating:
    // The location cannot be changed while the tunnel is going up, going down or waiting.
    case TunnelStatus::deactivating:
    case TunnelStatus::waiting:
        setLocationButtonEnabled(false);
        break;
    case TunnelStatus::active:
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
        setLocationButtonEnabled(true);
        break;
    }
}

void HVSelectedLocationView::display(const HVSelectedLocationContent& content) {
    ui_->locationTextLabel->setText(content.text);
    ui_->locationTextLabel->setToolTip(content.text);
    shownImageName_ = content.imageName;
    // A named image wins over the flag. For example, image selected_automatic with flag code AT
    // leaves shownFlagCode_ empty, so the getters report only what is drawn.
    shownFlagCode_ = content.imageName.isEmpty() ? content.flagCode : QString();
    // Pixmaps are fetched at the screen's pixel ratio so they stay sharp on high-density displays.
    qreal ratio = devicePixelRatioF();
    if (!shownImageName_.isEmpty())
        ui_->locationImageView->setPixmap(HVImages::pixmap(shownImageName_, flagSize, ratio));
    else if (!shownFlagCode_.isEmpty())
        ui_->locationImageView->setPixmap(HVFlags::flag(shownFlagCode_, flagSize, ratio));
    else
        ui_->locationImageView->clear();
    // An unset badgeVisible leaves the badge as it is; forChoice leaves it unset for an automatic
    // config before the tunnel is up.
    if (content.badgeVisible)
        ui_->autoLocationBadgeImageView->setVisible(*content.badgeVisible);
}

void HVSelectedLocationView::setLocationButtonEnabled(bool enabled) {
    // alpha() gives the style sheet an integer alpha, 0 for the clear tint.
    tint_ = enabled ? QColor(Qt::transparent) : QColor::fromRgbF(1.0, 1.0, 1.0, 0.1);
    ui_->locationButton->setEnabled(enabled);
    ui_->locationButton->setStyleSheet(
        QStringLiteral(
            "QPushButton { border: none; border-radius: 10px; background: rgba(255, 255, 255, %1); }")
            .arg(tint_.alpha()));
    // The tint alone hardly shows on the light box: the chevron fades too while nothing can be chosen.
    QColor chevron = HVColors::named("SecondaryTextColor", Qt::darkGray);
    if (!enabled)
        chevron.setAlphaF(0.3);
    HVPanelStyle::setTextColor(ui_->chevronLabel, chevron);
}

void HVSelectedLocationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset keeps the one-pixel border inside the widget; the radius matches the
    // button's 10px style-sheet corners.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(box, HVColors::named("LocationSelected", QColor(0xe6, 0xea, 0xf8)));
    painter.setPen(HVColors::named("BoxBorderColor", QColor(0xdc, 0xe0, 0xea)));
    painter.drawPath(box);
}

void HVSelectedLocationView::resizeEvent(QResizeEvent* event) {
    HVKeepButtonOnTopView::resizeEvent(event);
    // The button covers the whole view.
    ui_->locationButton->setGeometry(rect());
}

} // namespace hv::ui
