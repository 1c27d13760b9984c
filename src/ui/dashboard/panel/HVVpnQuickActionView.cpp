#include "ui/dashboard/panel/HVVpnQuickActionView.h"

#include "app/HVAppManager.h"
#include "ui/dashboard/panel/HVPanelStyle.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFonts.h"
#include "ui_HVVpnQuickActionView.h"

#include <QPainter>
#include <QPainterPath>

namespace hv::ui {

namespace {
// A plan's badge says which plan it is, in a colour of its own: neither an alarm red for an ordinary
// plan nor a grey that reads as switched off.
QColor tavoBadge() {
    return HVColors::named("PlanBadgeTavo", QColor(0x0e, 0x7c, 0x86));
}
QColor vpnBadge() {
    return HVColors::named("PlanBadgeVPN", QColor(0x4c, 0x5f, 0xd5));
}
} // namespace

HVVpnQuickActionView::HVVpnQuickActionView(HVAppManager& app, QWidget* parent)
    : QWidget(parent), app_(app), ui_(std::make_unique<Ui::HVVpnQuickActionView>()) {
    ui_->setupUi(this);
    HVPanelStyle::title(ui_->userName, 14);
    HVPanelStyle::secondary(ui_->userEmailId, 11);
    ui_->userPlanTextLabel->setFont(HVFonts::inter(10, QFont::Bold));
    HVPanelStyle::setTextColor(ui_->userPlanTextLabel, Qt::white);
    ui_->vpnPlusImageView->setFont(HVFonts::inter(9, QFont::Bold));
    ui_->vpnPlusImageView->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 4px; padding: 3px 6px; }")
            .arg(HVColors::named("VPNPlusBadge", QColor(0x1f, 0x23, 0x33)).name()));
    setPlanColor(vpnBadge());

    updateUserData();
    viewStateCancellable_.push_back(
        app_.userAuthViewState.subscribe(this, [this](const HVAuthenticationViewState& state) {
            // Signed out, the panel forgets the account too: it is kept for the next sign-in, which
            // must not meet the previous account's name or plan.
            if (state == HVAuthenticationViewState::app || state == HVAuthenticationViewState::login)
                updateUserData();
        }));
}

HVVpnQuickActionView::~HVVpnQuickActionView() = default;

QString HVVpnQuickActionView::shortName(const std::string& firstName, const std::string& lastName) {
    QString name = QString::fromStdString(firstName);
    QString last = QString::fromStdString(lastName);
    if (last.isEmpty())
        return name;
    // One character as the reader sees it, also outside the basic plane.
    int length = last.at(0).isHighSurrogate() && last.size() > 1 ? 2 : 1;
    return name + u' ' + last.left(length) + u'.';
}

void HVVpnQuickActionView::updateUserData() {
    auto profile = app_.userProfileManager().profileData.get();
    const bool known = profile && profile->me;
    ui_->userName->setText(known ? shortName(profile->me->firstName, profile->me->lastName) : QString());
    ui_->userEmailId->setText(known ? QString::fromStdString(profile->me->email) : QString());
    // An account without a plan shows no badge and no VPN Plus mark rather than another account's.
    const bool planned = profile && profile->account && !profile->account->subscriptions.empty() &&
                         !profile->account->subscriptions.front().itemPrices.empty();
    ui_->userPlanImageView->setVisible(planned);
    if (!planned) {
        ui_->vpnPlusImageView->setVisible(false);
        return;
    }
    const auto& account = *profile->account;
    const std::string& plan = account.subscriptions.front().itemPrices.front().name;
    if (plan.find("Tavo") != std::string::npos) {
        ui_->userPlanTextLabel->setText(QStringLiteral("Tavo"));
        setPlanColor(tavoBadge());
        ui_->vpnPlusImageView->setVisible(false);
    } else {
        ui_->userPlanTextLabel->setText(QStringLiteral("VPN"));
        setPlanColor(vpnBadge());
        ui_->vpnPlusImageView->setVisible(account.usage.vpnPlus.available);
    }
}

void HVVpnQuickActionView::setPlanColor(const QColor& color) {
    planColor_ = color;
    ui_->userPlanImageView->setStyleSheet(
        QStringLiteral("QFrame#userPlanImageView { background: %1; border-radius: 4px; }").arg(color.name()));
}

void HVVpnQuickActionView::paintEvent(QPaintEvent*) {
    HVPanelStyle::paintCard(this, 10);
}

} // namespace hv::ui
