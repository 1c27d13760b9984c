// The main window's root controller: one screen at a time by the coordinator's sign-in state, the
// dashboard and the notification question made once and kept, the progress overlay.
#include "ui/shell/ViewController.h"

#include "AppTestWorld.h"
#include "WidgetInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

using hv::testing::AppTestWorld;
using hv::testing::spinUntil;
using State = HVAuthenticationViewState;
using Permission = NotificationAuthorization::Status;

class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        HVScreens screens;
        screens.loginStart = [this](HVAppManager&) { return make("HVLoginStartView"); };
        screens.notifications = [this](HVAppManager&) { return make("HVNotificationsView"); };
        screens.dashboard = [this](HVAppManager&) { return make("HVDashboardView"); };
        root = std::make_unique<ViewController>(*world.app, std::move(screens));
        root->resize(980, 708);
    }
    HVViewController* make(const char* name) {
        auto* screen = new HVViewController;
        screen->setObjectName(name);
        made.push_back(name);
        return screen;
    }
    // Sets the state and waits for the switch (the screen is chosen on later turns of the loop).
    HVViewController* show(State state) {
        world.app->userAuthViewState.set(state);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        return root->currentViewController();
    }

    AppTestWorld world;
    std::vector<std::string> made;
    std::unique_ptr<ViewController> root;
};

TEST_F(ViewControllerTest, ScreensBySignInState) {
    auto* login = show(State::login);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->objectName(), "HVLoginStartView");
    EXPECT_EQ(login->superViewController(), root.get());

    world.notifications->current = Permission::notDetermined;
    auto* question = show(State::app);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->objectName(), "HVNotificationsView");
    EXPECT_EQ(root->notificationViewController(), question);

    world.notifications->current = Permission::authorized;
    show(State::login);
    auto* dashboard = show(State::app);
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->objectName(), "HVDashboardView");
    show(State::login);
    EXPECT_EQ(show(State::app), dashboard) << "the dashboard is made once and shown again";
    EXPECT_EQ(made, (std::vector<std::string>{"HVLoginStartView", "HVNotificationsView", "HVLoginStartView",
                                              "HVDashboardView", "HVLoginStartView"}))
        << "a login screen each time, the other two once";
}

TEST_F(ViewControllerTest, PassingStatesOnlyRemoveTheProgressOverlay) {
    auto* login = show(State::login);
    for (State state : {State::unknown, State::splash}) {
        root->showProgressView();
        ASSERT_NE(root->progressViewController(), nullptr);
        EXPECT_EQ(show(state), login) << toString(state);
        EXPECT_EQ(root->progressViewController(), nullptr) << toString(state);
    }
    EXPECT_EQ(made.size(), 1u);
}

// The overlay stands for work under way: a key must not reach the screen under it any more than a
// click (a key page left with Tab and Return during a key regeneration left the overlay for good).
TEST_F(ViewControllerTest, TheProgressOverlayHoldsTheKeyboardUntilItGoes) {
    auto* login = show(State::login);
    auto* field = new QLineEdit(login);
    auto* next = new QLineEdit(login);
    field->show();
    next->show();
    root->show();
    root->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == root.get(); }));
    field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));

    root->showProgressView();
    root->showProgressView(); // a second piece of work before the first ended
    for (auto [key, text] : {std::pair{Qt::Key_A, QStringLiteral("a")}, std::pair{Qt::Key_Tab, QString()},
                             std::pair{Qt::Key_Return, QStringLiteral("\r")}}) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        test::pressKey(QApplication::focusWidget(), key, text);
    }
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(next->hasFocus());

    root->hideProgressView();
    ASSERT_TRUE(spinUntil([&] { return root->progressViewController() == nullptr; }));
    EXPECT_TRUE(field->hasFocus());
    test::pressKey(QApplication::focusWidget(), Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(field->text(), QStringLiteral("a"));
}

// A screen larger than the room the desktop leaves (150% text on a laptop) scrolls inside the window,
// so the window can be made as small as the screen needs and every part of the screen still reached.
TEST_F(ViewControllerTest, AScreenLargerThanTheWindowScrollsInsideIt) {
    world.notifications->current = Permission::authorized;
    HVViewController* dashboard = show(State::app);
    ASSERT_NE(dashboard, nullptr);
    dashboard->setMinimumSize(1019, 600);
    root->resize(600, 400);
    root->show();
    QCoreApplication::processEvents();
    EXPECT_LE(root->minimumSizeHint().width(), 600);
    EXPECT_LE(root->minimumSizeHint().height(), 400);
    EXPECT_EQ(dashboard->size(), QSize(1019, 600)) << "squeezed below its smallest size";
    auto* scroller = root->findChild<QScrollArea*>("screenScroller");
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
    EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());

    // Room enough: the screen fills the window, without a scroll bar.
    root->resize(1200, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboard->size(), QSize(1200, 800));
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
}

} // namespace
} // namespace hv::ui
