#pragma once
// Asks a user who has just signed in whether Halvern may post desktop notifications, then moves on to
// the dashboard. The bell plays its intro once, then loops on top of it.
//
// Children by object name: "notificationBellAnimationView" (holds the bell), "allowNotificationsButton",
// "disallowNotificationsButton", "closeNotificationAlertButton".

#include "ui/kit/HVAnimationPlayer.h"
#include "ui/shell/HVViewController.h"

#include <QPointer>

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVNotificationPermissionViewController final : public HVViewController {
    Q_OBJECT
public:
    static constexpr const char* kIntroAnimation = "Notification Bell - Intro";
    static constexpr const char* kLoopAnimation = "Notification Bell - Loop";

    explicit HVNotificationPermissionViewController(HVAppManager& app, QWidget* parent = nullptr);
    ~HVNotificationPermissionViewController() override;

    // The bell's players: the intro, and the loop once the intro has finished (null before).
    HVAnimationPlayer* introAnimation() const { return intro_; }
    HVAnimationPlayer* loopAnimation() const { return loop_; }

    // The question's answer, not the close button above it.
    QWidget* initialFocus() const override { return allowNotificationsButton_; }

public slots:
    void allowNotifications();
    void disallowNotifications();
    void closeNotificationAlert();

private:
    HVAnimationPlayer* addBell(const char* name);
    void goToDashboard();

    HVAppManager& app_;
    QPointer<QWidget> notificationBellAnimationView_;
    QPointer<QWidget> allowNotificationsButton_;
    QPointer<HVAnimationPlayer> intro_;
    QPointer<HVAnimationPlayer> loop_;
};

} // namespace hv::ui
