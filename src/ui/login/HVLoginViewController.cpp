#include "ui/login/HVLoginViewController.h"

#include "app/HVAppManager.h"
#include "common/Log.h"
#include "platform/ServiceAddresses.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVImages.h"
#include "ui/kit/HVRevealPasswordButton.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/login/HVEmailValidator.h"
#include "ui/login/HVFormStyle.h"
#include "ui/shell/AfterFirstPaint.h"
#include "ui/shell/ViewController.h"
#include "ui_HVLoginCredentialView.h"
#include "ui_HVLoginForgotPasswordView.h"
#include "ui_HVLoginPasswordResetView.h"
#include "ui_HVLoginStartView.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QUrl>

namespace hv::ui {

QString HVLoginViewController::userEmailId;

namespace {

template <typename Form> void setUpForm(QWidget* root) {
    Form form;
    form.setupUi(root);
}

} // namespace

HVLoginViewController::HVLoginViewController(HVAppManager& app, const QString& scene, QWidget* parent)
    : HVViewController(parent), app_(app) {
    if (scene == QLatin1String(kLoginStartScene))
        setUpForm<Ui::HVLoginStartView>(this);
    else if (scene == QLatin1String(kLoginCredentialScene))
        setUpForm<Ui::HVLoginCredentialView>(this);
    else if (scene == QLatin1String(kLoginForgotPasswordScene))
        setUpForm<Ui::HVLoginForgotPasswordView>(this);
    else if (scene == QLatin1String(kLoginPasswordResetScene))
        setUpForm<Ui::HVLoginPasswordResetView>(this);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    HVFormStyle::apply(this);

    passwordField_ = findChild<QLineEdit*>(QStringLiteral("passwordField"));
    plainPasswordField_ = findChild<QLineEdit*>(QStringLiteral("plainPasswordField"));
    emailIdField_ = findChild<QLineEdit*>(QStringLiteral("emailIdField"));
    signInButton_ = findChild<HVRoundRectButton*>(QStringLiteral("signInButton"));
    forgotViewContinueButton_ = findChild<HVRoundRectButton*>(QStringLiteral("forgotViewContinueButton"));
    emailIsValidImageView_ = findChild<QLabel*>(QStringLiteral("emailIsValidImageView"));
    for (auto* button : findChildren<HVRoundRectButton*>())
        HVFormStyle::primaryButton(button);
    if (emailIsValidImageView_) {
        emailIsValidImageView_->setPixmap(HVImages::pixmap("check", {18, 18}, devicePixelRatioF()));
        emailIsValidImageView_->setAccessibleName(tr("Valid email address"));
    }

    connectAction("openSigninButton", &HVLoginViewController::doOpenSigninView);
    connectAction("backButton", &HVLoginViewController::doOpenStartView);
    connectAction("signUpButton", &HVLoginViewController::doOpenSignupURL);
    connectAction("signInButton", &HVLoginViewController::performLogin);
    connectAction("revealPasswordButton", &HVLoginViewController::doShowHidePassword);
    connectAction("forgotPasswordButton", &HVLoginViewController::forgotPassword);
    connectAction("forgotViewContinueButton", &HVLoginViewController::doResetUserPassword);
    // Every change of a field's text, not only typed keys: assistive technology, an input method or a
    // clipboard manager sets the text as a whole.
    for (auto* field : findChildren<QLineEdit*>())
        connect(field, &QLineEdit::textChanged, this, &HVLoginViewController::controlTextDidChange);

    viewDidLoad();
    // Escape steps back a screen, as the back control does: the start screen from the credentials,
    // the credentials from the password-reset screens.
    auto* back = findChild<QAbstractButton*>(QStringLiteral("backButton"));
    if (!back && type_ != HVLoginViewType::start)
        back = findChild<QAbstractButton*>(QStringLiteral("openSigninButton"));
    HVFocus::closeOnEscape(this, back);
}

HVLoginViewController::~HVLoginViewController() = default;

void HVLoginViewController::connectAction(const char* objectName, void (HVLoginViewController::*action)()) {
    if (auto* button = findChild<QAbstractButton*>(QString::fromLatin1(objectName)))
        connect(button, &QAbstractButton::clicked, this, action);
}

void HVLoginViewController::viewDidLoad() {
    type_ = loginViewType(property("identifier").toString());
    switch (type_) {
    case HVLoginViewType::start:
        // The start screen's background is the artwork, painted in paintEvent.
        break;
    case HVLoginViewType::credential:
        // Return in either password field signs in, and in the e-mail field too: a user who typed
        // the address last (a password manager filled the rest) need not go to the button.
        for (auto* field : {passwordField_.data(), plainPasswordField_.data(), emailIdField_.data()})
            if (field)
                connect(field, &QLineEdit::returnPressed, this, &HVLoginViewController::performLogin);
        if (signInButton_)
            signInButton_->setButtonEnabled(false);
        break;
    case HVLoginViewType::resetPassword:
        if (emailIdField_) {
            emailIdField_->setText(userEmailId);
            connect(emailIdField_, &QLineEdit::returnPressed, this,
                    &HVLoginViewController::doResetUserPassword);
        }
        updateResetControls();
        break;
    case HVLoginViewType::resetLink:
    case HVLoginViewType::none:
        break;
    }
}

void HVLoginViewController::paintEvent(QPaintEvent* event) {
    HVViewController::paintEvent(event);
    if (type_ != HVLoginViewType::start)
        return;
    QPainter painter(this);
    // Drawing the artwork from its SVG is most of what the application's first picture would cost: the
    // first picture of a run shows the artwork's backdrop, and the artwork follows once it is up.
    static bool artworkDeferred = false;
    if (!artworkDeferred) {
        artworkDeferred = true;
        // One flat colour of the artwork: a gradient this large is blended by Qt's painting threads,
        // which the first picture would start and then wait for.
        painter.fillRect(rect(), QColor(0x26, 0x2a, 0x63));
        QPointer<HVLoginViewController> self(this);
        afterFirstPaint(window(), [self] {
            if (self)
                self->update();
        });
        return;
    }
    painter.drawPixmap(rect(), HVImages::pixmap("img_3D_test_mesher_3_1", size(), devicePixelRatioF(),
                                                Qt::KeepAspectRatioByExpanding));
}

void HVLoginViewController::updateResetControls() {
    const bool valid = HVEmailValidator::isValid(emailIdField_ ? emailIdField_->text() : QString());
    if (forgotViewContinueButton_)
        forgotViewContinueButton_->setButtonEnabled(valid);
    if (emailIsValidImageView_)
        emailIsValidImageView_->setVisible(valid);
}

void HVLoginViewController::controlTextDidChange() {
    userEmailId = emailIdField_ ? emailIdField_->text() : QString();
    if (type_ == HVLoginViewType::credential) {
        // The masked field always holds the password; the readable one only while it is shown.
        if (passwordField_ && plainPasswordField_ && !plainPasswordField_->isHidden() &&
            passwordField_->text() != plainPasswordField_->text())
            passwordField_->setText(plainPasswordField_->text());
        if (signInButton_)
            signInButton_->setButtonEnabled(
                HVEmailValidator::canSignIn(emailIdField_ ? emailIdField_->text() : QString(),
                                            passwordField_ ? passwordField_->text() : QString()));
    } else if (type_ == HVLoginViewType::resetPassword) {
        updateResetControls();
    }
}

void HVLoginViewController::doShowHidePassword() {
    if (!passwordField_ || !plainPasswordField_)
        return;
    const bool reveal = plainPasswordField_->isHidden();
    QLineEdit* shown = reveal ? plainPasswordField_.data() : passwordField_.data();
    QLineEdit* hidden = reveal ? passwordField_.data() : plainPasswordField_.data();
    if (reveal)
        plainPasswordField_->setText(passwordField_->text());
    if (emailIdField_)
        QWidget::setTabOrder(emailIdField_, shown);
    const bool hadFocus = hidden->hasFocus();
    hidden->setVisible(false);
    shown->setVisible(true);
    // The eye follows the fields, whatever asked for the swap.
    if (auto* eye = findChild<HVRevealPasswordButton*>(QStringLiteral("revealPasswordButton")))
        eye->setRevealPassword(reveal);
    if (hadFocus)
        shown->setFocus();
    // A hidden field is still on the accessibility bus: the readable one keeps no password there.
    if (!reveal)
        plainPasswordField_->clear();
}

QWidget* HVLoginViewController::initialFocus() const {
    // With the address already there, what is left to type is the password.
    if (type_ == HVLoginViewType::credential && emailIdField_ && !emailIdField_->text().isEmpty() &&
        passwordField_)
        return passwordField_;
    return emailIdField_;
}

void HVLoginViewController::show(const QString& scene, const QString& email) {
    auto* root = superViewController();
    if (!root)
        return;
    auto* screen = new HVLoginViewController(app_, scene);
    if (!email.isEmpty() && screen->emailIdField_)
        screen->emailIdField_->setText(email);
    root->updateViewController(screen);
}

void HVLoginViewController::showProgress(std::function<void()> cancelled) {
    auto* root = superViewController();
    if (!root)
        return;
    root->showProgressView();
    // Below the button that started the request: the form's fields and labels stay readable.
    QWidget* button = type_ == HVLoginViewType::credential ? static_cast<QWidget*>(signInButton_.data())
                                                           : forgotViewContinueButton_.data();
    auto* progress = root->progressViewController();
    if (!progress)
        return;
    progress->placeSpinnerBelow(button);
    QPointer<HVLoginViewController> self(this);
    progress->tellAfterAMoment(tr("Waiting for the Halvern service to answer."),
                               [self, cancelled = std::move(cancelled)] {
                                   if (!self)
                                       return;
                                   ++self->attempt_;
                                   self->loginInProgress_ = false;
                                   if (cancelled)
                                       cancelled();
                                   self->hideProgress();
                               });
}

void HVLoginViewController::hideProgress() {
    if (auto* root = superViewController())
        root->hideProgressView();
}

std::string HVLoginViewController::enteredEmail() const {
    // Blanks around an address (a paste, an autocompletion) would make the service not find it.
    return emailIdField_ ? emailIdField_->text().trimmed().toStdString() : std::string();
}

void HVLoginViewController::doOpenSigninView() {
    // Back from a password reset the user signs in with the address just typed: it is kept.
    const bool fromReset = type_ == HVLoginViewType::resetPassword || type_ == HVLoginViewType::resetLink;
    show(QString::fromLatin1(kLoginCredentialScene), fromReset ? userEmailId : QString());
}

void HVLoginViewController::doOpenStartView() {
    show(QString::fromLatin1(kLoginStartScene));
}

void HVLoginViewController::doOpenSignupURL() {
    const QUrl url(QString::fromStdString(ServiceAddresses::signUpUrl(app_.settings())));
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void HVLoginViewController::forgotPassword() {
    show(QString::fromLatin1(kLoginForgotPasswordScene));
}

void HVLoginViewController::performLogin() {
    if (!signInButton_ || !signInButton_->isButtonEnabled() || loginInProgress_)
        return;
    loginInProgress_ = true;
    HVAppManager* app = &app_;
    showProgress([app] { app->datalayer().cancelAuthentication(); });
    const std::string email = enteredEmail();
    const std::string password = passwordField_ ? passwordField_->text().toStdString() : std::string();
    QPointer<HVLoginViewController> self(this);
    app_.datalayer().authenticate(
        email, password, [self, app, attempt = attempt_](HVDatalayerResult<bool> result) {
            if (self && attempt != self->attempt_)
                return; // cancelled: the user has moved on
            if (result.isError()) {
                if (self)
                    self->hideProgress();
                app->alert().showAlertForError("Login Error", result.errors());
            } else if (!result.value()) {
                // The service answered without a token: the sign-in state will not change, so nothing
                // else would ever take the overlay away.
                if (self)
                    self->hideProgress();
                app->alert().showAlertForError(
                    "Login Error", {ApiError::object(HVError::fromText(kNoTokenText.toStdString()))});
            }
            if (self)
                self->loginInProgress_ = false;
        });
}

void HVLoginViewController::doResetUserPassword() {
    if (!forgotViewContinueButton_ || !forgotViewContinueButton_->isButtonEnabled() || loginInProgress_)
        return;
    loginInProgress_ = true;
    showProgress();
    const std::string email = enteredEmail();
    QPointer<HVLoginViewController> self(this);
    HVAppManager* app = &app_;
    app_.datalayer().requestNewPassowrd(
        email, [self, app, attempt = attempt_](HVDatalayerResult<bool> result) {
            if (self && attempt != self->attempt_)
                return;
            if (self)
                self->hideProgress();
            if (result.isError())
                app->alert().showAlertForError("Forgot Password", result.errors());
            else if (self)
                self->show(QString::fromLatin1(kLoginPasswordResetScene));
            if (self)
                self->loginInProgress_ = false;
        });
}

} // namespace hv::ui
