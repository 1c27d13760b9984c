/*
 * A permission question shown to a user who has just signed in; every answer (allow, disallow or
 * close) ends by asking the parent view controller to show the dashboard. The constructor builds
 * the generated form, paints it white, wires the three buttons and starts the bell, which is two
 * animation players stacked inside the bell view. Allowing goes through the coordinator's
 * notification authorization. A refusal still moves on, then raises an alert. Callbacks hold a
 * QPointer, so a controller destroyed before they run is left alone.
 */
#include "ui/login/HVNotificationPermissionViewController.h"

#include "app/HVAppManager.h"
#include "common/Log.h"
#include "platform/NotificationSettings.h"
#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVAnimationPlayer.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/login/HVFormStyle.h"
#include "ui/shell/ViewController.h"
#include "ui_HVNotificationsView.h"

#include <QAbstractButton>

namespace hv::ui {

HVNotificationPermissionViewController::HVNotificationPermissionViewController(HVAppManager& app,
                                                                               QWidget* parent)
    : HVViewController(parent), app_(app) {
    Ui::HVNotificationsView form;
    form.setupUi(this);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    HVFormStyle::apply(this);
    HVFormStyle::primaryButton(form.allowNotificationsButton);
    notificationBellAnimationView_ = form.notificationBellAnimationView;
    // The bell only decorates the question the text asks.
    HVAccessibility::setDecorative(notificationBellAnimationView_);
    allowNotificationsButton_ = form.allowNotificationsButton;

    connect(form.allowNotificationsButton, &QAbstractButton::clicked, this,
            &HVNotificationPermissionViewController::allowNotifications);
    connect(form.disallowNotificationsButton, &QAbstractButton::clicked, this,
            &HVNotificationPermissionViewController::disallowNotifications);
    connect(form.closeNotificationAlertButton, &QAbstractButton::clicked, this,
            &HVNotificationPermissionViewController::closeNotificationAlert);
    // Escape dismisses the question, as its close control does.
    HVFocus::closeOnEscape(this, form.closeNotificationAlertButton);

    // intro_ is set before play() starts, so the completion below can already test loop_ and the
    // accessor returns the intro from the first moment.
    intro_ = addBell(kIntroAnimation);
    QPointer<HVNotificationPermissionViewController> self(this);
    intro_->play([self](bool finished) {
        // Only a finished intro starts the loop, and only once: if loop_ already exists, no second
        // looping player is stacked.
        if (!self || !finished || self->loop_)
            return;
        // The loop is made after the intro, so addBell's raise() puts it above the intro's last
        // frame.
        self->loop_ = self->addBell(kLoopAnimation);
        self->loop_->setLooping(true);
        self->loop_->play();
    });
}

HVNotificationPermissionViewController::~HVNotificationPermissionViewController() = default;

// Each player is a child of the bell view, which owns and deletes it. Each sits at the origin at a
// fixed 196 by 196 and is raised, so the newest one is drawn on top.
HVAnimationPlayer* HVNotificationPermissionViewController::addBell(const char* name) {
    auto* player = new HVAnimationPlayer(notificationBellAnimationView_);
    player->load(QString::fromUtf8(name));
    player->setGeometry(0, 0, 196, 196);
    player->show();
    player->raise();
    return player;
}

void HVNotificationPermissionViewController::allowNotifications() {
    QPointer<HVNotificationPermissionViewController> self(this);
    // The coordinator is captured by pointer rather than reached through self, so the refusal
    // alert can still be shown after this controller is gone.
    HVAppManager* app = &app_;
    app_.notificationAuthorization().request([self, app](bool granted) {
        if (granted) {
            if (self)
                self->goToDashboard();
            return;
        }
        logDebug("On UNUserNotificationCenter request authorization. Error: no notification service on the "
                 "session bus");
        // A refusal moves on to the dashboard just as a grant does; the alert only explains it
        // afterwards.
        if (self)
            self->goToDashboard();
        const std::string message =
            "It looks like we didn't get permission to give you notifications. If you'd like to change "
            "this, please do so from your system settings.";
        // A button that would open nothing is not offered.
        if (NotificationSettings::command().isEmpty()) {
            app->alert().showAlertController(
                "Error", message, [] {}, "OK");
            return;
        }
        // Two choices: "Go to Settings" runs the settings command, and "Skip" does nothing.
        app->alert().showAlertController(
            "Error", message, [] { NotificationSettings::open(); }, "Go to Settings", [] {},
            std::string("Skip"));
    });
}

void HVNotificationPermissionViewController::disallowNotifications() {
    goToDashboard();
}

void HVNotificationPermissionViewController::closeNotificationAlert() {
    goToDashboard();
}

// Without a parent view controller nothing happens, and the question stays on screen.
void HVNotificationPermissionViewController::goToDashboard() {
    if (auto* root = superViewController())
        root->showDashboard();
}

} // namespace hv::ui
