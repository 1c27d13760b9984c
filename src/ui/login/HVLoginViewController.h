#pragma once
// The signed-out screens: start, e-mail and password, password-reset request and "reset link sent".
// One class serves all four; the form of the scene gives the root view its identifier, and the
// identifier decides what the controller does (an identifier that names no screen does nothing).
//
// A successful sign-in is not handled here: the coordinator sees the new sign-in state and the root
// controller moves on to the next screen.
//
// Children by object name (present on the screens that have them): "emailIdField", "passwordField",
// "plainPasswordField", "revealPasswordButton", "signInButton", "forgotPasswordButton",
// "forgotViewContinueButton", "emailIsValidImageView", "openSigninButton", "signUpButton", "backButton".

#include "ui/login/HVLoginViewType.h"
#include "ui/shell/HVViewController.h"

#include <QPointer>
#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QAbstractButton;

namespace hv {
class HVAppManager;
}

namespace hv::ui {

class HVRoundRectButton;

class HVLoginViewController final : public HVViewController {
    Q_OBJECT
public:
    // `scene` is one of the four scene identifiers (kLoginStartScene, ...).
    HVLoginViewController(HVAppManager& app, const QString& scene, QWidget* parent = nullptr);
    ~HVLoginViewController() override;

    HVLoginViewType viewType() const { return type_; }
    bool loginInProgress() const { return loginInProgress_; }

    // The e-mail field where the screen has one (the password field on the credentials screen when the
    // address is already there), else its first control.
    QWidget* initialFocus() const override;

    // The e-mail last typed on any login screen; pre-fills the reset screen. Lives for the process.
    static QString userEmailId;

    // The "Login Error" text when the service answers a sign-in without a token.
    static inline const QString kNoTokenText =
        QStringLiteral("The service did not log you in. Please try again.");

public slots:
    void doOpenSigninView();
    // Back from the e-mail and password screen to the start screen.
    void doOpenStartView();
    void doOpenSignupURL();
    void performLogin();
    void doShowHidePassword();
    void forgotPassword();
    void doResetUserPassword();
    // Every edit in one of the fields.
    void controlTextDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void viewDidLoad();
    void connectAction(const char* objectName, void (HVLoginViewController::*action)());
    void updateResetControls();
    // Shows `scene` in this screen's place, its e-mail field holding `email` when one is given.
    void show(const QString& scene, const QString& email = {});
    // The overlay while a request runs; after a moment it says that the service is awaited and offers
    // Cancel, which gives the request up (its answer is then ignored).
    void showProgress(std::function<void()> cancelled = {});
    void hideProgress();
    // The e-mail field's text as it is sent: without blanks around it.
    std::string enteredEmail() const;

    HVAppManager& app_;
    HVLoginViewType type_ = HVLoginViewType::none;
    bool loginInProgress_ = false;
    // The request under way; a cancelled one's answer finds it changed.
    std::uint64_t attempt_ = 0;

    QPointer<QLineEdit> passwordField_;
    QPointer<QLineEdit> plainPasswordField_;
    QPointer<QLineEdit> emailIdField_;
    QPointer<HVRoundRectButton> signInButton_;
    QPointer<HVRoundRectButton> forgotViewContinueButton_;
    QPointer<QLabel> emailIsValidImageView_;
};

} // namespace hv::ui
