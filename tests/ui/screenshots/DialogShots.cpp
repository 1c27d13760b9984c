// The alerts and questions as the user meets them, and the round controls with the keyboard on them.
#include "KeyboardFocus.h"
#include "Screenshots.h"
#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "app/QuitRoad.h"
#include "tools/kit/HelperAccess.h"
#include "ui/kit/HVAlertDialog.h"
#include "ui/kit/HVImages.h"
#include "ui/kit/HVRoundButton.h"
#include "ui/shell/HVViewController.h"

#include <QApplication>
#include <QHBoxLayout>

using namespace hv::ui;

namespace {

// cancel defaults to a null QString, which the single-button shots below leave as it is.
std::unique_ptr<QWidget> alert(const QString& title, const QString& message, const QString& confirm,
                               const QString& cancel = QString()) {
    return std::make_unique<HVAlertDialog>(title, message, confirm, cancel);
}

} // namespace

// The message comes from HelperAccess's own text for the notInGroup problem, so the shot follows
// any change to that wording.
HV_SCREENSHOT("alert-helper-not-usable", QSize()) {
    return alert(QStringLiteral("Halvern Cannot Connect Yet"),
                 QString::fromStdString(hv::HelperAccess::message(hv::HelperAccess::Problem::notInGroup)),
                 QStringLiteral("OK"));
}

// The message is the one HVAlert builds for an ApiErrors holding one object error made from the
// text "not_found", as the sign-in error shows it.
HV_SCREENSHOT("alert-login-error", QSize()) {
    return alert(QStringLiteral("Login Error"),
                 QString::fromStdString(hv::HVAlert::messageForErrors(
                     hv::ApiErrors{hv::ApiError::object(hv::HVError::fromText("not_found"))})),
                 QStringLiteral("OK"));
}

// The title is the QuitRoad constant, so the shot shows the same question the quit path asks.
HV_SCREENSHOT("alert-quit-question", QSize()) {
    auto box = std::make_unique<HVAlertDialog>(
        QString::fromLatin1(hv::QuitRoad::kQuestionTitle),
        QStringLiteral("Quitting the application will disconnect you from the VPN"),
        QStringLiteral("Disconnect"), QStringLiteral("Cancel"));
    // Cancel is made the default button, so the shot shows the focus on the choice that keeps the
    // connection.
    box->makeCancelTheDefault();
    return box;
}

HV_SCREENSHOT("alert-update-downloading", QSize()) {
    return alert(QStringLiteral("Version 1.2.0 is being downloaded"),
                 QStringLiteral("When the download finishes, you'll be asked to start the update."),
                 QStringLiteral("OK"));
}

// The title is the HVAppManager constant. The message spells out an example path and error.
HV_SCREENSHOT("alert-settings-not-saved", QSize()) {
    return alert(
        QString::fromLatin1(hv::HVAppManager::kSettingsNotSavedTitle),
        QStringLiteral("Halvern cannot save your settings (Permission denied: "
                       "/home/ada/.config/Halvern/settings.json). Changes you make now are kept only "
                       "until Halvern quits."),
        QStringLiteral("OK"));
}

HV_SCREENSHOT("alert-renew-subscription", QSize()) {
    return alert(QStringLiteral("Renew Subscription"),
                 QStringLiteral("Renewing your subscription is not currently possible in the application. "
                                "Please visit account.halvern.org to renew your subscription."),
                 QStringLiteral("Open Website"), QStringLiteral("OK"));
}

HV_SCREENSHOT("alert-share-logs-no-mail-program", QSize()) {
    return alert(
        QStringLiteral("Error"),
        QStringLiteral("Unable to send email. Please contact support@halvern.org and attach the file "
                       "saved at\n~/Desktop/Halvern-Logs.zip"),
        QStringLiteral("Open Folder"), QStringLiteral("OK"));
}

HV_SCREENSHOT("alert-update-download-failed", QSize()) {
    return alert(QStringLiteral("Update Error"),
                 QStringLiteral("Error took place while downloading a file. The download server answered "
                                "with HTTP status 503."),
                 QStringLiteral("Try Again"), QStringLiteral("OK"));
}

// Over the sign-in window (420 wide) the alert keeps within it.
HV_SCREENSHOT("alert-over-sign-in-window", QSize()) {
    // The same login error as above, but fitted within a form-sized widget instead of being shown
    // at its own size.
    auto box =
        std::make_unique<HVAlertDialog>(QStringLiteral("Login Error"),
                                        QString::fromStdString(hv::HVAlert::messageForErrors(hv::ApiErrors{
                                            hv::ApiError::object(hv::HVError::fromText("not_found"))})),
                                        QStringLiteral("OK"));
    // signIn is never shown. It only gives fitWithin a widget of the sign-in form's size
    // (HVViewController::kFormSize).
    QWidget signIn;
    signIn.resize(HVViewController::kFormSize);
    box->fitWithin(&signIn);
    return box;
}

// The connect button's circle and the card's switch as the keyboard reaches them: the ring follows the
// shape.
namespace {

// Puts one round button, centred, on a plain page, optionally with an icon.
std::unique_ptr<QWidget> roundButtonPage(QSize size, const QString& icon) {
    auto page = std::make_unique<QWidget>();
    // A filled white background gives the focus ring a fixed backdrop in every shot.
    page->setAutoFillBackground(true);
    QPalette white = page->palette();
    white.setColor(QPalette::Window, Qt::white);
    page->setPalette(white);
    auto* row = new QHBoxLayout(page.get());
    auto* button = new HVRoundButton(page.get());
    button->setFixedSize(size);
    // TabFocus lets the button take focus from the keyboard, which tabInto needs in order to reach
    // it.
    button->setFocusPolicy(Qt::TabFocus);
    // With no icon name, the button is left bare. Otherwise the icon is 8 pixels smaller in each
    // direction, for example 44x26 for the 52x34 pill.
    if (!icon.isEmpty()) {
        button->setIconSize(size - QSize(8, 8));
        button->setIcon(HVImages::icon(icon));
    }
    row->addWidget(button, 0, Qt::AlignCenter);
    return page;
}

// Each page holds exactly one HVRoundButton, so the first one found is the button under test.
void tabInto(QWidget* page) {
    hv::screenshots::focusByTab(page->findChild<HVRoundButton*>());
}

// tabInto is passed as the last field, so focus reaches the button by keyboard before the shot is
// taken.
const hv::screenshots::Registration circleFocus(hv::screenshots::Shot{
    QStringLiteral("kit-round-button-circle-keyboard-focus"), QSize(240, 240),
    [] {
        // A 196x196 circle with no icon, inside a 240x240 shot.
        return roundButtonPage({196, 196}, QString());
    },
    0, tabInto});

const hv::screenshots::Registration pillFocus(hv::screenshots::Shot{
    QStringLiteral("kit-round-button-pill-keyboard-focus"), QSize(120, 70),
    [] {
        // A 52x34 pill showing the switch's on icon, inside a 120x70 shot.
        return roundButtonPage({52, 34}, QStringLiteral("ico_ios_toggle_on"));
    },
    0, tabInto});

} // namespace
