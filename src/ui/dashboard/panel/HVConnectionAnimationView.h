#pragma once
// The big connect button: animations in a 196 x 196 area over a gradient, the status line and the
// line about encryption. It follows the tunnel status (each status as its own queued task on the
// main thread, in the order published) and plays the animation that leads from the previous status
// to the new one; a press toggles the connection through the coordinator.

#include "common/Observable.h"
#include "ui/kit/HVAnimationPlayer.h"
#include "vpn/TunnelStatus.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class HVConnectionAnimationView;
}

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVAnimationStack;
class HVAnnouncer;
class HVLayerImageView;

class HVConnectionAnimationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationSide = 196;

    explicit HVConnectionAnimationView(HVAppManager& app, QWidget* parent = nullptr);
    ~HVConnectionAnimationView() override;

    // The status the last task applied; `inactive` before the first.
    TunnelStatus previousTunnelStatus() const { return previousTunnelStatus_; }
    // The animation the click, loader, cancel and waiting steps loaded last.
    QString animation() const { return animation_; }
    // The player the next steps stop or replace (none before the first, or once it was released).
    HVAnimationPlayer* animationSubView() const { return animationSubView_; }
    const HVAnimationStack& animationStack() const { return *stack_; }
    QString backgroundImageName() const;
    // Says each change of the tunnel's status, and the network going and coming back while it is up,
    // to a screen reader.
    HVAnnouncer* announcer() const { return announcer_; }

public slots:
    void toggleVPN();

private:
    void apply(TunnelStatus status);
    void nameButton(TunnelStatus status);
    void animateInactiveState();
    void animateActivatingState();
    void animateActivatedState();
    void animateWaitingState();
    void animateReconnectingState();
    void performButtonCancelAnimation();
    void performStateChangeAnimation(const QString& label, bool playInActiveAnimation);
    void playInactiveAnimation();
    // What the cancel and the disconnect animations leave behind once they end.
    void continueDisconnecting();
    void setAnimationSubView(HVAnimationPlayer* player);
    void setLabels(const QString& status, const QString& encryption);
    // The labels of an active tunnel: connected, or waiting while the network is gone.
    void labelActive();
    void networkChanged(bool available);
    void setBackground(const QString& imageName);

    HVAppManager& app_;
    std::unique_ptr<Ui::HVConnectionAnimationView> ui_;
    HVAnimationStack* stack_ = nullptr;
    QPointer<HVAnimationPlayer> animationSubView_;
    TunnelStatus previousTunnelStatus_ = TunnelStatus::inactive;
    QString animation_ = QStringLiteral("LOADER_NEW");
    Subscription viewStateCancellable_;
    Subscription availabilityCancellable_;
    bool networkAvailable_ = true;
    HVAnnouncer* announcer_ = nullptr;
};

} // namespace hv::ui
