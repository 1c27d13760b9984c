#include "ui/dashboard/panel/HVConnectionAnimationView.h"

#include "app/HVAppManager.h"
#include "ui/dashboard/panel/HVAnimationStack.h"
#include "ui/dashboard/panel/HVPanelStyle.h"
#include "ui/dashboard/panel/HVTunnelStatusText.h"
#include "ui/kit/HVAnimationPlayer.h"
#include "ui/kit/HVAnnouncer.h"
#include "ui/kit/HVFocus.h"
#include "ui_HVConnectionAnimationView.h"

namespace hv::ui {

HVConnectionAnimationView::HVConnectionAnimationView(HVAppManager& app, QWidget* parent)
    : QWidget(parent), app_(app), ui_(std::make_unique<Ui::HVConnectionAnimationView>()) {
    ui_->setupUi(this);
    stack_ = new HVAnimationStack(ui_->animationView, QSize(animationSide, animationSide), this);
    HVPanelStyle::title(ui_->connectionStatusLabel, 20);
    HVPanelStyle::secondary(ui_->encryptionStatusLabel, 12);
    connect(ui_->connectionButton, &QPushButton::clicked, this, &HVConnectionAnimationView::toggleVPN);
    HVFocus::markConnectionControl(ui_->connectionButton);
    announcer_ = new HVAnnouncer(this);

    viewStateCancellable_ =
        app_.connection().tunnelStatus.subscribe(this, [this](const TunnelStatus& status) {
            QMetaObject::invokeMethod(
                this, [this, status] { apply(status); }, Qt::QueuedConnection);
        });
    availabilityCancellable_ = app_.currentInternetAvailability.subscribe(this, [this](bool available) {
        QMetaObject::invokeMethod(
            this, [this, available] { networkChanged(available); }, Qt::QueuedConnection);
    });
}

HVConnectionAnimationView::~HVConnectionAnimationView() = default;

QString HVConnectionAnimationView::backgroundImageName() const {
    return ui_->animationBkgrndView->imageName();
}

void HVConnectionAnimationView::toggleVPN() {
    app_.toggleVPN();
}

void HVConnectionAnimationView::apply(TunnelStatus status) {
    nameButton(status);
    switch (status) {
    case TunnelStatus::inactive:
        animateInactiveState();
        break;
    case TunnelStatus::activating:
        ui_->connectionButton->setEnabled(true);
        animateActivatingState();
        break;
    case TunnelStatus::active:
        animateActivatedState();
        break;
    case TunnelStatus::deactivating:
        setLabels(tr("Disconnecting..."), tr("Your internet traffic is exposed"));
        performButtonCancelAnimation();
        break;
    case TunnelStatus::waiting:
        animateWaitingState();
        break;
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
        // The tunnel is being made again: a connected button would claim a protection that is not
        // there at this moment.
        animateReconnectingState();
        break;
    }
    if (status != previousTunnelStatus_)
        announcer_->announce(status == TunnelStatus::active && !networkAvailable_
                                 ? HVTunnelStatusText::waitingForNetwork()
                                 : HVTunnelStatusText::sentence(app_, status));
    previousTunnelStatus_ = status;
}

void HVConnectionAnimationView::networkChanged(bool available) {
    if (available == networkAvailable_)
        return;
    networkAvailable_ = available;
    if (previousTunnelStatus_ != TunnelStatus::active)
        return;
    labelActive();
    announcer_->announce(available ? HVTunnelStatusText::sentence(app_, TunnelStatus::active)
                                   : HVTunnelStatusText::waitingForNetwork());
}

// The button's name says what a press does now; the bus announces each change to whoever is on it.
void HVConnectionAnimationView::nameButton(TunnelStatus status) {
    QString name;
    switch (status) {
    case TunnelStatus::inactive:
        name = tr("Connect");
        break;
    case TunnelStatus::activating:
        name = tr("Cancel connecting");
        break;
    case TunnelStatus::active:
        name = tr("Disconnect");
        break;
    case TunnelStatus::deactivating:
    case TunnelStatus::waiting:
        name = tr("Disconnecting");
        break;
    case TunnelStatus::reasserting:
    case TunnelStatus::restarting:
        return;
    }
    ui_->connectionButton->setAccessibleName(name);
}

void HVConnectionAnimationView::animateInactiveState() {
    setLabels(tr("Not Connected"), tr("Your internet traffic is exposed"));
    if (animationSubView_ && animationSubView_->isPlaying() && animationSubView_->isLooping()) {
        // The loader of the connecting or disconnecting phase: its completion decides what follows.
        animationSubView_->stop();
        return;
    }
    playInactiveAnimation();
}

void HVConnectionAnimationView::playInactiveAnimation() {
    QString name = previousTunnelStatus_ == TunnelStatus::active ? QStringLiteral("GREEN_OUT")
                                                                 : QStringLiteral("INTRO_NEW");
    stack_->play(stack_->add(name));
    setBackground(QStringLiteral("Gradient_orange"));
}

void HVConnectionAnimationView::animateActivatingState() {
    ui_->encryptionStatusLabel->setText(tr("Establishing encrypted tunnel..."));
    animation_ = QStringLiteral("CLICK_NEW");
    setAnimationSubView(stack_->add(animation_));
    stack_->play(animationSubView_, [this](bool) {
        // The loader belongs to the attempt still under way. A click that ends after the attempt
        // failed, was cancelled or already succeeded (a window that was hidden, a fast tunnel) would
        // otherwise leave a "Connecting..." loader spinning for good.
        if (app_.tunnelStatus() != TunnelStatus::activating)
            return;
        performStateChangeAnimation(tr("Connecting..."), false);
    });
}

void HVConnectionAnimationView::performStateChangeAnimation(const QString& label,
                                                            bool playInActiveAnimation) {
    ui_->connectionStatusLabel->setText(label);
    animation_ = QStringLiteral("LOADER_NEW");
    if (animationSubView_)
        animationSubView_->stop();
    setAnimationSubView(stack_->add(animation_));
    animationSubView_->setLooping(true);
    stack_->play(animationSubView_, [this, playInActiveAnimation](bool) {
        // A loader stopped because the tunnel is down (a failed attempt too) must not stay frozen on
        // the ring: the button comes to rest on its "off" look.
        if (playInActiveAnimation || app_.tunnelStatus() == TunnelStatus::inactive)
            playInactiveAnimation();
    });
}

void HVConnectionAnimationView::animateReconnectingState() {
    setBackground(QStringLiteral("Gradient_orange"));
    ui_->encryptionStatusLabel->setText(tr("Establishing encrypted tunnel..."));
    performStateChangeAnimation(tr("Reconnecting..."), false);
}

void HVConnectionAnimationView::labelActive() {
    // The tunnel stays up while the network is gone, but nothing goes through it: not "encrypted".
    if (networkAvailable_)
        setLabels(tr("Connected"), tr("Your internet traffic is encrypted"));
    else
        setLabels(HVTunnelStatusText::waitingForNetwork(), tr("The VPN carries on when the network returns"));
}

void HVConnectionAnimationView::animateActivatedState() {
    labelActive();
    if (animationSubView_)
        animationSubView_->stop();
    setBackground(QStringLiteral("Gradient_green"));
    setAnimationSubView(stack_->add(QStringLiteral("GREEN_NEW")));
    stack_->play(animationSubView_);
}

void HVConnectionAnimationView::performButtonCancelAnimation() {
    animation_ = QStringLiteral("CANCEL");
    // The connecting loader (if any) goes on under the cancel animation until that one ends.
    setAnimationSubView(stack_->add(animation_));
    setBackground(QStringLiteral("Gradient_orange"));
    stack_->play(animationSubView_, [this](bool) { continueDisconnecting(); });
}

void HVConnectionAnimationView::animateWaitingState() {
    setLabels(tr("Disconnecting..."), tr("Your internet traffic is exposed"));
    animation_ = QStringLiteral("GREEN_OUT");
    setBackground(QStringLiteral("Gradient_orange"));
    stack_->play(stack_->add(animation_), [this](bool) { continueDisconnecting(); });
}

void HVConnectionAnimationView::continueDisconnecting() {
    // The status of this moment, not the one that started the animation: once the tunnel is already
    // down no loader starts. Nor does a second one when the cancel and the disconnect animation both
    // end while the same disconnection is under way.
    TunnelStatus now = app_.tunnelStatus();
    const bool loaderRuns =
        animationSubView_ && animationSubView_->isPlaying() && animationSubView_->isLooping();
    if ((now == TunnelStatus::deactivating || now == TunnelStatus::waiting) && !loaderRuns)
        performStateChangeAnimation(tr("Disconnecting..."), true);
}

void HVConnectionAnimationView::setAnimationSubView(HVAnimationPlayer* player) {
    animationSubView_ = player;
    stack_->setPinned(player);
}

void HVConnectionAnimationView::setLabels(const QString& status, const QString& encryption) {
    ui_->connectionStatusLabel->setText(status);
    ui_->encryptionStatusLabel->setText(encryption);
}

void HVConnectionAnimationView::setBackground(const QString& imageName) {
    ui_->animationBkgrndView->setImageName(imageName);
}

} // namespace hv::ui
