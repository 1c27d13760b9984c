// The login and notification-permission screens inside the real root controller, on a coordinator
// that talks to halvern-service.

#include "AppTestWorld.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "WidgetInput.h"
#include "app/HVAlert.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVRevealPasswordButton.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/login/HVNotificationPermissionViewController.h"
#include "ui/shell/HVViewController.h"
#include "ui/shell/ViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using hv::HVAuthenticationViewState;
using hv::NotificationAuthorization;
using hv::testing::AppTestWorld;
using namespace hv::ui;

namespace {

constexpr const char* kPassword = "correct horse battery staple";

class LoginScreensTest : public hv::testing::ServiceTestSuite {
protected:
    void SetUp() override {
        // One service serves the whole suite: each test counts only the requests it made itself.
        service_->clearFaults();
        service_->clearRequests();
        world = std::make_unique<AppTestWorld>(AppTestWorld::Options().against(service_.get()));
        world->notifications->current = NotificationAuthorization::Status::notDetermined;
        root = std::make_unique<ViewController>(*world->app);
        root->resize(980, 708);
        world->start();
        ASSERT_TRUE(hv::testing::spinUntil(
            [&] { return dynamic_cast<HVLoginViewController*>(root->currentViewController()) != nullptr; }));
    }

    // The credential screen, filled in and shown by the root controller.
    HVLoginViewController* credentialScreen(const QString& email, const QString& password) {
        auto* screen = new HVLoginViewController(*world->app, QString::fromLatin1(kLoginCredentialScene));
        root->updateViewController(screen);
        for (auto [name, text] : {std::pair{"emailIdField", email}, std::pair{"passwordField", password}}) {
            auto* field = screen->findChild<QLineEdit*>(name);
            field->setText(text);
            emit field->textEdited(text);
        }
        return screen;
    }

    std::unique_ptr<AppTestWorld> world;
    std::unique_ptr<ViewController> root;
};

TEST_F(LoginScreensTest, SigningInMovesOnToTheNotificationQuestion) {
    auto* screen = credentialScreen("ada@example.org", kPassword);
    auto* signIn = screen->findChild<HVRoundRectButton*>("signInButton");
    ASSERT_TRUE(signIn->isButtonEnabled());
    screen->performLogin();
    EXPECT_TRUE(screen->loginInProgress());
    ASSERT_NE(root->progressViewController(), nullptr);
    // A second press while the first runs sends nothing more.
    screen->performLogin();

    ASSERT_TRUE(world->waitForState(HVAuthenticationViewState::app));
    ASSERT_TRUE(hv::testing::spinUntil([&] {
        return dynamic_cast<HVNotificationPermissionViewController*>(root->currentViewController()) !=
                   nullptr &&
               root->progressViewController() == nullptr;
    }));
    EXPECT_EQ(service_->requests("authenticate").size(), 1u);
    EXPECT_TRUE(world->display.shown.empty());
}

// Every refusal of the service reads as a sentence: the four codes the app knows in its own words,
// any other code in the service's words (or a plain sentence), never the code itself.
TEST_F(LoginScreensTest, RefusedSignInsShowPlainLoginErrors) {
    struct Case {
        const char* name;
        const char* email;
        const char* password;
        nlohmann::json fault; // null: the service's own answer for the seeded account
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown account", "nobody@example.org", "wrong", nullptr, "Invalid Email address or Password."},
        {"wrong password", "ada@example.org", "wrong", nullptr, "Invalid Email address or Password."},
        {"disabled", "disabled@example.org", kPassword, nullptr, "Your account is disabled."},
        {"unconfirmed", "unconfirmed@example.org", kPassword, nullptr, "Your account is not confirmed."},
        {"two-factor", "authy@example.org", kPassword, nullptr, "Your account requires 2FA token."},
        {"unknown code with a message",
         "ada@example.org",
         kPassword,
         {{"kind", "graphqlError"},
          {"message", "Too many attempts. Try again in an hour."},
          {"errorType", "locked"}},
         "Too many attempts. Try again in an hour."},
        {"unknown code alone",
         "ada@example.org",
         kPassword,
         {{"kind", "graphqlError"},
          {"errors", nlohmann::json::array({nlohmann::json{{"extensions", {{"error_type", "locked"}}}}})}},
         hv::HVAlert::kServiceRefused},
        {"answer without a token",
         "ada@example.org",
         kPassword,
         {{"kind", "nullField"}, {"path", "authenticate"}},
         HVLoginViewController::kNoTokenText.toStdString()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        service_->clearFaults();
        if (!c.fault.is_null())
            service_->scriptFault("authenticate", c.fault);
        QPointer<HVLoginViewController> screen = credentialScreen(c.email, c.password);
        screen->performLogin();

        ASSERT_TRUE(hv::testing::spinUntil([&] { return world->display.shown.size() > i; }));
        EXPECT_EQ(world->display.shown[i].request.title, "Login Error");
        EXPECT_EQ(world->display.shown[i].request.message, c.message);
        // Still signed out, without the overlay; a refusal keeps the screen for another try.
        ASSERT_TRUE(hv::testing::spinUntil([&] { return root->progressViewController() == nullptr; }));
        EXPECT_EQ(world->app->userAuthViewState.get(), HVAuthenticationViewState::login);
        if (c.fault.is_null()) {
            ASSERT_TRUE(screen);
            EXPECT_EQ(root->currentViewController(), screen.data());
            EXPECT_FALSE(screen->loginInProgress());
        }
        world->display.answer(i, hv::AlertDisplay::Answer::confirm);
    }
}

// A service that does not answer: after a moment the overlay says what it waits for and offers Cancel,
// which has the keyboard; Cancel gives the sign-in up and gives the form back.
TEST_F(LoginScreensTest, ASlowSignInSaysWhatItWaitsForAndCanBeCancelled) {
    service_->scriptFault("authenticate", {{"kind", "delay"}, {"delayMs", 6000}});
    auto* screen = credentialScreen("ada@example.org", kPassword);
    // The start's own work (the login state's overlay cleared) is done before the sign-in begins.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    screen->performLogin();
    QPointer<HVProgressViewController> progress = root->progressViewController();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->waitingText().isEmpty()) << "a short wait says nothing";
    ASSERT_TRUE(hv::testing::spinUntil([&] { return progress && progress->cancelButton() != nullptr; }));
    EXPECT_EQ(progress->waitingText(), "Waiting for the Halvern service to answer.");
    EXPECT_TRUE(progress->cancelButton()->isVisibleTo(progress));

    progress->cancelButton()->click();
    ASSERT_TRUE(hv::testing::spinUntil([&] { return root->progressViewController() == nullptr; }));
    EXPECT_FALSE(screen->loginInProgress());
    EXPECT_EQ(root->currentViewController(), screen);
}

TEST_F(LoginScreensTest, BlanksAroundTheEmailAreNotSent) {
    service_->clearRequests();
    auto* screen = credentialScreen("  ada@example.org \t", kPassword);
    screen->performLogin();
    ASSERT_TRUE(world->waitForState(HVAuthenticationViewState::app));
    const auto sent = service_->requests("authenticate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"]["variables"]["user"]["email"], "ada@example.org");
    EXPECT_TRUE(world->display.shown.empty());
}

TEST_F(LoginScreensTest, TheResetScreenIsPrefilledAndLeadsToTheLinkSentScreen) {
    auto* screen = credentialScreen("ada@example.org", "");
    screen->forgotPassword();
    auto* reset = qobject_cast<HVLoginViewController*>(root->currentViewController());
    ASSERT_NE(reset, nullptr);
    ASSERT_EQ(reset->viewType(), HVLoginViewType::resetPassword);
    EXPECT_EQ(reset->findChild<QLineEdit*>("emailIdField")->text(), "ada@example.org");

    reset->doResetUserPassword();
    ASSERT_TRUE(hv::testing::spinUntil([&] {
        auto* now = qobject_cast<HVLoginViewController*>(root->currentViewController());
        return now && now->viewType() == HVLoginViewType::resetLink;
    }));
    EXPECT_EQ(service_->requests("forgotPassword").size(), 1u);
}

// "Back to log in" from the reset request, or after the link was sent, comes back to the credentials
// with the address the user typed for the reset, and the focus where typing goes on: the password.
TEST_F(LoginScreensTest, BackToSignInAfterAResetKeepsTheTypedEmail) {
    const auto current = [&] { return qobject_cast<HVLoginViewController*>(root->currentViewController()); };
    for (const bool linkSent : {false, true}) {
        SCOPED_TRACE(linkSent ? "after the link was sent" : "from the reset request");
        credentialScreen("", "")->forgotPassword();
        ASSERT_TRUE(current() && current()->viewType() == HVLoginViewType::resetPassword);
        auto* field = current()->findChild<QLineEdit*>("emailIdField");
        field->clear();
        hv::test::typeInto(field, "ada@example.org");
        if (linkSent) {
            current()->doResetUserPassword();
            ASSERT_TRUE(hv::testing::spinUntil(
                [&] { return current() && current()->viewType() == HVLoginViewType::resetLink; }));
        }
        current()->findChild<QAbstractButton*>("openSigninButton")->click();
        ASSERT_TRUE(current() && current()->viewType() == HVLoginViewType::credential);
        EXPECT_EQ(current()->findChild<QLineEdit*>("emailIdField")->text(), "ada@example.org");
        EXPECT_EQ(current()->initialFocus(), current()->findChild<QLineEdit*>("passwordField"));
    }
}

// Return where the user typed last: the credentials screen's e-mail field signs in, the reset screen's
// sends the link; and the credentials screen has a way back to the start screen.
TEST_F(LoginScreensTest, ReturnInTheEmailFieldsSendsTheFormAndBackLeadsToTheStart) {
    auto* screen = credentialScreen("ada@example.org", "");
    screen->findChild<QAbstractButton*>("backButton")->click();
    ASSERT_TRUE(hv::testing::spinUntil([&] {
        auto* now = qobject_cast<HVLoginViewController*>(root->currentViewController());
        return now && now->viewType() == HVLoginViewType::start;
    }));

    screen = credentialScreen("ada@example.org", "");
    screen->forgotPassword();
    auto* reset = qobject_cast<HVLoginViewController*>(root->currentViewController());
    ASSERT_TRUE(reset && reset->viewType() == HVLoginViewType::resetPassword);
    hv::test::pressKey(reset->findChild<QLineEdit*>("emailIdField"), Qt::Key_Return);
    ASSERT_TRUE(hv::testing::spinUntil([&] { return service_->requests("forgotPassword").size() == 1u; }));

    screen = credentialScreen("ada@example.org", kPassword);
    hv::test::pressKey(screen->findChild<QLineEdit*>("emailIdField"), Qt::Key_Return);
    ASSERT_TRUE(world->waitForState(HVAuthenticationViewState::app));
    EXPECT_EQ(service_->requests("authenticate").size(), 1u);
}

// Signed in, notifications not yet allowed: the root controller shows the question.
class NotificationScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.notifications->current = NotificationAuthorization::Status::notDetermined;
        root = std::make_unique<ViewController>(*world.app);
        root->showNotificationAlertIfneeded();
        ASSERT_TRUE(hv::testing::spinUntil([&] { return screen() != nullptr; }));
    }
    HVNotificationPermissionViewController* screen() const {
        return dynamic_cast<HVNotificationPermissionViewController*>(root->currentViewController());
    }
    void click(const char* name) { screen()->findChild<QAbstractButton*>(name)->click(); }
    bool dashboardShown() const {
        return root->currentViewController() &&
               root->currentViewController() == root->dashboardViewController();
    }

    AppTestWorld world;
    std::unique_ptr<ViewController> root;
};

TEST_F(NotificationScreenTest, TheBellPlaysItsIntroAndThenLoops) {
    ASSERT_NE(screen()->introAnimation(), nullptr);
    EXPECT_FALSE(screen()->introAnimation()->isLooping());
    root->resize(980, 708);
    root->show();
    ASSERT_TRUE(hv::testing::spinUntil([&] { return screen()->loopAnimation() != nullptr; }));
    EXPECT_TRUE(screen()->loopAnimation()->isLooping());
    EXPECT_TRUE(screen()->loopAnimation()->isPlaying());
}

TEST_F(NotificationScreenTest, AllowingWithANotificationServiceGoesToTheDashboard) {
    world.notifications->grant = true;
    click("allowNotificationsButton");
    ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboardShown(); }));
    EXPECT_EQ(world.notifications->requests, 1);
    EXPECT_TRUE(world.display.shown.empty());
}

// A failed request still goes on to the dashboard, and offers "Go to Settings" only where it opens
// something: the desktop's own notification settings, when that desktop and its program are there.
TEST_F(NotificationScreenTest, AFailedRequestOffersTheSettingsOnlyWhereTheyOpen) {
    struct Case {
        const char* desktop;
        const char* installed; // a program in PATH
        const char* opened;    // what "Go to Settings" runs; nullptr: not offered
    };
    const QByteArray path = qgetenv("PATH"), desktop = qgetenv("XDG_CURRENT_DESKTOP");
    for (const Case& c :
         {Case{"XFCE", "xfce4-notifyd-config", "xfce4-notifyd-config"},
          Case{"ubuntu:GNOME", "gnome-control-center", "gnome-control-center notifications"},
          Case{"KDE", "systemsettings5", "systemsettings5 kcm_notifications"}, Case{"KDE", nullptr, nullptr},
          Case{"openbox", "gnome-control-center", nullptr}, Case{"", nullptr, nullptr}}) {
        SCOPED_TRACE(std::string(c.desktop) + " with " + (c.installed ? c.installed : "nothing"));
        TempDir bin;
        const auto ran = bin.path / "ran";
        if (c.installed) {
            const auto program = bin.path / c.installed;
            std::ofstream(program) << "#!/bin/sh\necho \"${0##*/}\" \"$@\" > '" << ran.string() << "'\n";
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        }
        qputenv("PATH", QByteArray::fromStdString(bin.path.string()));
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        world.display.shown.clear();
        root->showNotificationAlertIfneeded();
        ASSERT_TRUE(hv::testing::spinUntil([&] { return screen() != nullptr; }));
        world.notifications->grant = false;
        click("allowNotificationsButton");
        ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboardShown() && !world.display.shown.empty(); }));
        const auto& request = world.display.shown[0].request;
        EXPECT_EQ(request.title, "Error");
        if (!c.opened) {
            EXPECT_EQ(request.titleButton, "OK");
            EXPECT_EQ(request.cancelTitleButton, std::nullopt);
            world.display.answer(0, hv::AlertDisplay::Answer::confirm);
            continue;
        }
        EXPECT_EQ(request.titleButton, "Go to Settings");
        EXPECT_EQ(request.cancelTitleButton, std::optional<std::string>("Skip"));
        world.display.answer(0, hv::AlertDisplay::Answer::confirm);
        ASSERT_TRUE(hv::testing::spinUntil([&] { return std::filesystem::exists(ran); }));
        ASSERT_TRUE(hv::testing::spinUntil([&] {
            return hv::testing::readFile(ran) == std::string(c.opened) + "\n";
        })) << hv::testing::readFile(ran);
    }
    qputenv("PATH", path);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

// The close control answers Return as well as Space, like the screen's other buttons.
TEST_F(NotificationScreenTest, ReturnOnTheCloseControlGoesOn) {
    HVFocus::followTheKeyboard();
    hv::test::pressKey(screen()->findChild<QAbstractButton*>("closeNotificationAlertButton"), Qt::Key_Return);
    ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboardShown(); }));
    EXPECT_EQ(world.notifications->requests, 0);
}

TEST_F(NotificationScreenTest, DeclineAndCloseGoStraightOnWithoutAsking) {
    for (const char* button : {"disallowNotificationsButton", "closeNotificationAlertButton"}) {
        SCOPED_TRACE(button);
        root->showNotificationAlertIfneeded();
        ASSERT_TRUE(hv::testing::spinUntil([&] { return screen() != nullptr; }));
        click(button);
        ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboardShown(); }));
    }
    EXPECT_EQ(world.notifications->requests, 0);
    EXPECT_TRUE(world.display.shown.empty());
}

// The one notification Halvern posts is the VPN turned off at a subscription's end; the question
// promises that and nothing else.
TEST_F(NotificationScreenTest, TheQuestionPromisesWhatIsPosted) {
    const QString body = screen()->findChild<QLabel*>("bodyLabel")->text();
    EXPECT_TRUE(body.contains("turns the VPN off") && body.contains("subscription")) << body.toStdString();
    EXPECT_FALSE(body.contains("connection changes")) << body.toStdString();
}

// Each screen's card holds all of its content at the window's size: wrapped text takes its lines and
// nothing at the bottom (the password field, the sign-in button) is cut off.
// The eye shows "hidepassword" exactly while the password is readable, whichever road swapped the
// fields: a press on the eye, or the screen's own action.
TEST(LoginScreenEye, ThePictureFollowsTheFields) {
    AppTestWorld world;
    HVLoginViewController screen(*world.app, QString::fromLatin1(kLoginCredentialScene));
    screen.QWidget::show();
    auto* eye = screen.findChild<HVRevealPasswordButton*>("revealPasswordButton");
    auto* plain = screen.findChild<QLineEdit*>("plainPasswordField");
    ASSERT_TRUE(eye && plain);
    const std::function<void()> roads[] = {[&] { hv::test::clickAt(eye, eye->rect().center()); },
                                           [&] { screen.doShowHidePassword(); }, [&] { eye->click(); }};
    for (const auto& swap : roads) {
        for (int press = 0; press < 2; ++press) {
            swap();
            EXPECT_EQ(eye->imageName(), plain->isVisible() ? "hidepassword" : "showpassword");
            EXPECT_EQ(eye->revealPassword(), plain->isVisible());
        }
    }
}

// The password field and the reset screen's e-mail field have no border of their own: the box around
// them draws it, so the box must ring while they have the focus, as the other fields do.
TEST(LoginScreenFocus, TheBoxAroundAFieldRingsWhileTheFieldIsFocused) {
    const QColor accent = HVColors::named("AccentColor");
    for (auto [scene, name] : {std::pair{kLoginCredentialScene, "passwordField"},
                               std::pair{kLoginForgotPasswordScene, "emailIdField"}}) {
        SCOPED_TRACE(scene);
        AppTestWorld world;
        HVLoginViewController screen(*world.app, QString::fromLatin1(scene));
        screen.resize(420, 640);
        screen.QWidget::show();
        screen.activateWindow();
        ASSERT_TRUE(hv::testing::spinUntil([&] { return QApplication::activeWindow() == &screen; }));
        auto* field = screen.findChild<QLineEdit*>(name);
        auto* box = screen.findChild<QFrame*>("fieldBox");
        ASSERT_TRUE(field && box && box->isAncestorOf(field));
        // The middle of the box's top edge: its border, clear of the rounded corners.
        auto topEdge = [box] { return box->grab().toImage().pixelColor(box->width() / 2, 0); };

        screen.setFocus();
        EXPECT_NE(topEdge(), accent);
        field->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(topEdge(), accent);
        screen.setFocus();
        EXPECT_NE(topEdge(), accent);
    }
}

TEST(LoginScreenLayout, TheCardHoldsItsWholeContent) {
    for (const char* scene : {kLoginStartScene, kLoginCredentialScene, kLoginForgotPasswordScene,
                              kLoginPasswordResetScene, "notifications"}) {
        SCOPED_TRACE(scene);
        AppTestWorld world;
        ViewController root(*world.app);
        HVViewController* screen =
            scene == std::string_view("notifications")
                ? static_cast<HVViewController*>(new HVNotificationPermissionViewController(*world.app))
                : new HVLoginViewController(*world.app, QString::fromLatin1(scene));
        root.updateViewController(screen);
        root.resize(980, 708);
        root.show();
        auto* card = screen->findChild<QWidget*>("card");
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(hv::testing::spinUntil([&] { return card->isVisible() && card->width() > 0; }));
        QCoreApplication::processEvents();
        for (auto* child : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) {
                EXPECT_TRUE(card->rect().contains(child->geometry()))
                    << child->objectName().toStdString() << " lies outside the card";
            }
        }
    }
}

} // namespace
