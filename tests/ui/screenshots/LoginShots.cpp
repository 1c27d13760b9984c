// The signed-out screens and the notification question, each in the main window's root controller.
#include "AppTestWorld.h"
#include "Screenshots.h"
#include "WorldHost.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/login/HVNotificationPermissionViewController.h"
#include "ui/shell/ViewController.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace hv::ui;
using hv::testing::AppTestWorld;

namespace {

// The root controller on a coordinator built on fakes.
class ScreenHost final : public hv::screenshots::WorldHost<AppTestWorld> {
public:
    ScreenHost() { root = hold(new ViewController(*world->app, HVScreens{})); }
    ViewController* root = nullptr;
};

// The root controller on a coordinator whose service holds its answer to a sign-in for a while.
class SlowServiceHost final : public hv::screenshots::ServiceWorldHost<AppTestWorld> {
public:
    SlowServiceHost() {
        service.scriptFault("authenticate", {{"kind", "delay"}, {"delayMs", 10000}});
        root = hold(new ViewController(*world->app, HVScreens{}));
    }
    ViewController* root = nullptr;
};

std::unique_ptr<QWidget> loginScreen(const char* scene,
                                     const std::function<void(HVLoginViewController*)>& setUp = {}) {
    auto host = std::make_unique<ScreenHost>();
    auto* screen = new HVLoginViewController(*host->world->app, QString::fromLatin1(scene));
    host->root->updateViewController(screen);
    if (setUp)
        setUp(screen);
    return host;
}

void type(HVLoginViewController* screen, const char* field, const QString& text) {
    auto* edit = screen->findChild<QLineEdit*>(QString::fromLatin1(field));
    edit->setText(text);
    emit edit->textEdited(text);
}

const QSize kLoginWindow(980, 708);

} // namespace

HV_SCREENSHOT_SETTLED("login-signed-out", kLoginWindow, 200) {
    return loginScreen(kLoginStartScene);
}

HV_SCREENSHOT("login-credentials-empty", kLoginWindow) {
    return loginScreen(kLoginCredentialScene);
}

HV_SCREENSHOT("login-credentials-filled", kLoginWindow) {
    return loginScreen(kLoginCredentialScene, [](HVLoginViewController* screen) {
        type(screen, "emailIdField", QStringLiteral("ada@example.org"));
        type(screen, "passwordField", QStringLiteral("correct horse"));
    });
}

HV_SCREENSHOT("login-credentials-password-shown", kLoginWindow) {
    return loginScreen(kLoginCredentialScene, [](HVLoginViewController* screen) {
        type(screen, "emailIdField", QStringLiteral("ada@example.org"));
        type(screen, "passwordField", QStringLiteral("correct horse"));
        screen->doShowHidePassword();
    });
}

// "Log in" pressed while the service takes its time to answer. The overlay covers the root controller
// as it is when the overlay starts, so the button is pressed once the window has its size.
static const hv::screenshots::Registration signingIn(hv::screenshots::Shot{
    QStringLiteral("login-credentials-signing-in"), kLoginWindow,
    [] {
        auto host = std::make_unique<SlowServiceHost>();
        auto* screen =
            new HVLoginViewController(*host->world->app, QString::fromLatin1(kLoginCredentialScene));
        host->root->updateViewController(screen);
        type(screen, "emailIdField", QStringLiteral("ada@example.org"));
        type(screen, "passwordField", QStringLiteral("correct horse battery staple"));
        return std::unique_ptr<QWidget>(std::move(host));
    },
    0, [](QWidget* host) { host->findChild<QAbstractButton*>(QStringLiteral("signInButton"))->click(); }});

// The password field's box rings while the field has the focus, as the e-mail field does.
static const hv::screenshots::Registration passwordFocused(hv::screenshots::Shot{
    QStringLiteral("login-credentials-password-focused"), kLoginWindow,
    [] {
        return loginScreen(kLoginCredentialScene, [](HVLoginViewController* screen) {
            type(screen, "emailIdField", QStringLiteral("ada@example.org"));
            type(screen, "passwordField", QStringLiteral("correct horse"));
        });
    },
    0,
    [](QWidget* host) {
        host->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setFocus(Qt::TabFocusReason);
    }});

// 150% on a 1366x768 laptop leaves the window about 910x466 of Qt's pixels: the form fits, scrolling
// where it must.
HV_SCREENSHOT("window-laptop-150-credentials", QSize(910, 466)) {
    return loginScreen(kLoginCredentialScene);
}

HV_SCREENSHOT("login-reset-password", kLoginWindow) {
    return loginScreen(kLoginForgotPasswordScene, [](HVLoginViewController* screen) {
        type(screen, "emailIdField", QStringLiteral("ada@example.org"));
    });
}

HV_SCREENSHOT("login-reset-password-invalid", kLoginWindow) {
    return loginScreen(kLoginForgotPasswordScene, [](HVLoginViewController* screen) {
        type(screen, "emailIdField", QStringLiteral("ada@"));
    });
}

HV_SCREENSHOT("login-reset-link-sent", kLoginWindow) {
    return loginScreen(kLoginPasswordResetScene);
}

// Once the bell has dropped in and rings in its loop.
static const hv::screenshots::Registration notificationsQuestion(hv::screenshots::Shot{
    QStringLiteral("notifications-question"),
    kLoginWindow,
    [] {
        auto host = std::make_unique<ScreenHost>();
        host->root->updateViewController(new HVNotificationPermissionViewController(*host->world->app));
        return std::unique_ptr<QWidget>(std::move(host));
    },
    1800,
    {}});

// The close control reached by Tab shows its ring (Return closes the question, as Space does).
static const hv::screenshots::Registration notificationsCloseFocused(hv::screenshots::Shot{
    QStringLiteral("notifications-close-focused"), kLoginWindow,
    [] {
        auto host = std::make_unique<ScreenHost>();
        host->root->updateViewController(new HVNotificationPermissionViewController(*host->world->app));
        return std::unique_ptr<QWidget>(std::move(host));
    },
    1800,
    [](QWidget* host) {
        host->findChild<QWidget*>(QStringLiteral("closeNotificationAlertButton"))
            ->setFocus(Qt::TabFocusReason);
    }});
