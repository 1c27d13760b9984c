// The main window's place and size: each screen at its designed size, whole on its screen, and the
// place kept between launches.
#include "ui/shell/WindowPlacement.h"

#include "AppTestWorld.h"
#include "common/SettingsStore.h"
#include "ui/shell/ViewController.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

using hv::testing::AppTestWorld;
using State = HVAuthenticationViewState;

TEST(WindowPlacementFitted, TheFrameLiesWholeOnTheAvailableArea) {
    // 1366x768 with a 32 px panel at the bottom.
    const QRect laptop(0, 0, 1366, 736);
    struct Case {
        const char* name;
        QRect frame;
        QRect available;
        QRect expected;
    } cases[] = {
        {"fits where it is", {473, 33, 420, 670}, laptop, {473, 33, 420, 670}},
        {"the dashboard with its title bar is taller than the area",
         {174, -1, 1019, 738},
         laptop,
         {174, 0, 1019, 736}},
        {"grown from a form near the right edge comes back left",
         {690, 0, 1019, 738},
         laptop,
         {347, 0, 1019, 736}},
        {"past the top-left corner", {-200, -300, 420, 670}, laptop, {0, 0, 420, 670}},
        {"past the bottom-right corner", {1150, 395, 420, 670}, laptop, {946, 66, 420, 670}},
        {"on a second screen to the right",
         {890, 131, 1019, 738},
         QRect(1366, 0, 1920, 1050),
         {1366, 131, 1019, 738}},
        {"wider and taller than a small screen",
         {-200, -150, 1200, 900},
         QRect(0, 0, 800, 600),
         {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = WindowPlacement::fitted(c.frame, c.available);
        EXPECT_EQ(frame, c.expected);
        EXPECT_TRUE(c.available.contains(frame));
    }
}

// A screen of a given designed size.
class Screen final : public HVViewController {
public:
    explicit Screen(QSize size) : size_(size) {}
    QSize designedSize() const override { return size_; }

private:
    QSize size_;
};

class WindowPlacementTest : public ::testing::Test {
protected:
    // A launch: the window placed before it shows, then following the root's screens.
    void launch() {
        window = std::make_unique<QMainWindow>();
        HVScreens screens;
        screens.loginStart = [](HVAppManager&) { return new Screen(HVViewController::kFormSize); };
        screens.dashboard = [this](HVAppManager&) { return new Screen(dashboardSize); };
        root = new ViewController(*world.app, std::move(screens), window.get());
        window->setCentralWidget(root);
        auto* placement = new WindowPlacement(*window, world.app->settings());
        placement->restore(HVViewController::kFormSize);
        placement->follow(*root);
        window->show();
    }
    void show(State state) {
        world.app->userAuthViewState.set(state);
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Centred: before the first show the frame's borders are not known, so a launch may be off by them.
    bool centred(int slack = 0) const {
        return (window->frameGeometry().center() - available().center()).manhattanLength() <= slack;
    }
    // The form's size, on a screen that may be smaller than it (offscreen's is 800x600).
    QSize form() const { return HVViewController::kFormSize.boundedTo(available().size()); }

    AppTestWorld world;
    QSize dashboardSize{600, 500};
    std::unique_ptr<QMainWindow> window;
    ViewController* root = nullptr;
};

// The dashboard never grows from wherever the sign-in form happened to be (which left it against the
// right edge of a laptop's screen): its first show is centred, later ones come back to the user's place.
TEST_F(WindowPlacementTest, TheDashboardOpensCentredThenWhereTheUserPutIt) {
    world.notifications->current = NotificationAuthorization::Status::authorized;
    launch();
    show(State::login);
    EXPECT_EQ(window->size(), form());
    EXPECT_TRUE(centred(8));

    // The form moved by the user, then signed in: the dashboard in the middle all the same.
    window->move(window->pos() + QPoint(-40, 20));
    show(State::app);
    EXPECT_EQ(window->size(), dashboardSize);
    EXPECT_TRUE(centred());

    // The dashboard moved; signed out (the form centred) and in again: the dashboard where it was put.
    const QPoint put = available().topLeft() + QPoint(12, 34);
    window->move(put);
    show(State::login);
    EXPECT_EQ(window->size(), form());
    EXPECT_TRUE(centred());
    show(State::app);
    EXPECT_EQ(window->pos(), put);
}

// Made as small as the window manager lets a user drag it, the window still shows each screen's
// content (its width, and height for its first controls), never a corner of it with two scroll bars;
// a screen smaller than that gets what it has.
TEST_F(WindowPlacementTest, TheWindowShrinksNoFurtherThanItsContent) {
    world.notifications->current = NotificationAuthorization::Status::authorized;
    launch();
    for (State state : {State::login, State::app}) {
        show(state);
        const QSize least = root->currentViewController()->minimumContentSize().boundedTo(available().size());
        window->resize(200, 150);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->size(), least) << toString(state);
    }
}

TEST_F(WindowPlacementTest, ADashboardLargerThanTheScreenOpensWholeOnIt) {
    world.notifications->current = NotificationAuthorization::Status::authorized;
    dashboardSize = available().size() + QSize(200, 100);
    launch();
    show(State::login);
    window->move(available().topLeft() + QPoint(available().width() - 300, 0));
    show(State::app);
    EXPECT_TRUE(available().contains(window->frameGeometry())) << window->frameGeometry().x();
    EXPECT_EQ(window->frameGeometry().size(), available().size());
}

TEST_F(WindowPlacementTest, TheDashboardsPlaceIsKeptForTheNextLaunchWhileAScreenHoldsIt) {
    world.notifications->current = NotificationAuthorization::Status::authorized;
    const QPoint put = available().topLeft() + QPoint(10, 30);
    for (int run = 0; run < 2; ++run) { // the same place again and again, without creeping
        launch();
        EXPECT_TRUE(centred(8)) << "the form at the start of run " << run;
        show(State::app);
        if (run == 0)
            window->move(put);
        EXPECT_EQ(window->pos(), put) << "run " << run;
        window->hide(); // the place is written at once when the window goes
        window.reset();
        world.app->userAuthViewState.set(State::unknown);
    }
    EXPECT_EQ(world.app->settings().integer(WindowPlacement::kXKey), put.x());

    // A place no screen holds any more (a monitor unplugged): the middle of the window's screen.
    world.app->settings().set(WindowPlacement::kXKey, 100000);
    launch();
    show(State::app);
    EXPECT_TRUE(centred());
}

// Where the form shows, its place is not the dashboard's: moving the form keeps nothing.
TEST_F(WindowPlacementTest, MovingTheSignInFormKeepsNoPlace) {
    launch();
    show(State::login);
    window->move(available().topLeft() + QPoint(5, 5));
    window->hide();
    EXPECT_FALSE(world.app->settings().integer(WindowPlacement::kXKey));
}

} // namespace
} // namespace hv::ui
