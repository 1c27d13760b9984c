#include "ui/login/HVNotificationPermissionViewController.h"

#include "app/HVAppManager.h"
#include "common/Log.h"
#include "ui/kit/HVAccessibility.h"
#include "ui/kit/HVAnimationPlayer.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/login/HVFormStyle.h"
#include "ui/shell/ViewController.h"
#include "ui_HVNotificationsView.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QUrl>

namespace hv::ui {

namespace {

// The desktop's notification settings, where one is known; else nothing is opened.
QUrl notificationSettingsUrl() {
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toLower();
    if (desktop.contains("gnome"))
        return QUrl(QStringLiteral("gnome-control-center:notifications"));
    if (desktop.contains("kde"))
        return QUrl(QStringLiteral("systemsettings:kcm_notifications"));
    return {};
}

} // namespace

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
    HVFocus::pressOnReturn(form.closeNotificationAlertButton);

    intro_ = addBell(kIntroAnimation);
    QPointer<HVNotificationPermissionViewController> self(this);
    intro_->play([self](bool finished) {
        if (!self || !finished || self->loop_)
            return;
        self->loop_ = self->addBell(kLoopAnimation);
        self->loop_->setLooping(true);
        self->loop_->play();
    });
}

HVNotificationPermissionViewController::~HVNotificationPermissionViewController() = default;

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
    HVAppManager* app = &app_;
    app_.notificationAuthorization().request([self, app](bool granted) {
        if (granted) {
            if (self)
                self->goToDashboard();
            return;
        }
        logDebug("On UNUserNotificationCenter request authorization. Error: no notification service on the "
                 "session bus");
        if (self)
            self->goToDashboard();
        app->alert().showAlertController(
            "Error",
            "It looks like we didn't get permission to give you notifications. If you'd like to change "
            "this, please do so from your system settings.",
            [] {
                const QUrl url = notificationSettingsUrl();
                if (url.isValid())
                    QDesktopServices::openUrl(url);
            },
            "Go to Settings", [] {}, std::string("Skip"));
    });
}

void HVNotificationPermissionViewController::disallowNotifications() {
    goToDashboard();
}

void HVNotificationPermissionViewController::closeNotificationAlert() {
    goToDashboard();
}

void HVNotificationPermissionViewController::goToDashboard() {
    if (auto* root = superViewController())
        root->showDashboard();
}

} // namespace hv::ui
