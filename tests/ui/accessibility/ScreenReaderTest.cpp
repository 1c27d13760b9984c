// What a screen reader learns of the screens and what a keyboard user can do in them, read through
// Qt's accessibility interface: no password on the bus, text set by assistive technology counts,
// states and names that follow the tunnel, lists and choices as such, and a focus that follows the
// user from screen to screen and back from an alert.

#include "AccessibleTestSupport.h"
#include "AppTestWorld.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "WidgetInput.h"
#include "common/HVAppIdentity.h"
#include "foundation/HVAppVersion.h"
#include "ui/kit/HVAlertDialog.h"
#include "ui/kit/HVAnnouncer.h"
#include "ui/kit/HVFocus.h"
#include "ui/kit/HVTabView.h"
#include "ui/kit/SegmentView.h"
#include "ui/location/HVLocationList.h"
#include "ui/location/HVLocationRowBase.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/login/HVLoginViewType.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/ViewController.h"
#include "vpn/HVVPNManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace hv::ui {
namespace {

using hv::testing::accessible;
using hv::testing::AppTestWorld;
using hv::testing::find;
using hv::testing::forEachNode;
using hv::testing::press;
using hv::testing::quietServices;
using hv::testing::spinUntil;
using State = HVAuthenticationViewState;

constexpr const char* kPassword = "correct horse battery staple";

// Where the password can be read by assistive technology: every text of every node and every text
// interface, hidden nodes included.
QStringList placesHolding(QWidget* window, const QString& secret) {
    QStringList places;
    forEachNode(accessible(window), [&](QAccessibleInterface* node) {
        const QString at = node->object() ? node->object()->objectName() : QStringLiteral("?");
        for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
            if (node->text(t).contains(secret))
                places << at;
        if (auto* text = node->textInterface())
            if (text->text(0, text->characterCount()).contains(secret))
                places << at + QStringLiteral(" (text)");
    });
    return places;
}

// Keys as the keyboard sends them: to whatever has the focus.
void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

QString focusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? accessible(focus)->text(QAccessible::Name) : QString();
}

// Tab until the control named `name` has the focus; false when Tab comes round without finding it.
bool tabTo(const QString& name, int limit = 200) {
    for (int i = 0; i < limit && focusName() != name; ++i)
        key(Qt::Key_Tab);
    return focusName() == name;
}

void activate(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class SignedOutTest : public hv::testing::ServiceTestSuite {
protected:
    void SetUp() override {
        world = std::make_unique<AppTestWorld>(AppTestWorld::Options().against(service_.get()));
        world->start();
        ASSERT_TRUE(world->waitForState(State::login));
    }
    std::unique_ptr<AppTestWorld> world;
};

TEST_F(SignedOutTest, PasswordIsReadableOnlyWhileShown) {
    HVLoginViewController screen(*world->app, QString::fromLatin1(kLoginCredentialScene));
    screen.QWidget::show();
    auto* password = screen.findChild<QLineEdit*>(QStringLiteral("passwordField"));
    auto* readable = screen.findChild<QLineEdit*>(QStringLiteral("plainPasswordField"));
    test::typeInto(password, QString::fromLatin1(kPassword));
    EXPECT_EQ(placesHolding(&screen, QString::fromLatin1(kPassword)), QStringList());

    // "Show password" is a toggle (a check box, to the desktop's bus): one name, checked exactly while
    // the password is shown.
    QAccessibleInterface* eye =
        find(accessible(&screen), QAccessible::CheckBox, QStringLiteral("Show password"));
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(eye->actionInterface(), nullptr);
    EXPECT_TRUE(eye->state().checkable);
    EXPECT_FALSE(eye->state().checked);
    const auto toggle = [&] {
        ASSERT_TRUE(
            eye->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        eye->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle();
    ASSERT_TRUE(spinUntil([&] { return readable->isVisible(); }));
    EXPECT_TRUE(eye->state().checked);
    EXPECT_EQ(eye->text(QAccessible::Name), QStringLiteral("Show password"));
    EXPECT_EQ(accessible(readable)->text(QAccessible::Value), QString::fromLatin1(kPassword))
        << "shown, the password reads as typed";
    test::typeInto(readable, QStringLiteral("!"));
    toggle();
    ASSERT_TRUE(spinUntil([&] { return readable->isHidden(); }));
    EXPECT_FALSE(eye->state().checked);
    EXPECT_EQ(password->text(), QString::fromLatin1(kPassword) + QLatin1Char('!')) << "nothing typed is lost";
    EXPECT_EQ(placesHolding(&screen, QString::fromLatin1(kPassword)), QStringList());
}

TEST_F(SignedOutTest, TextSetByAssistiveTechnologyEnablesAndSignsIn) {
    HVLoginViewController screen(*world->app, QString::fromLatin1(kLoginCredentialScene));
    screen.QWidget::show();
    auto* signInButton = screen.findChild<QWidget*>(QStringLiteral("signInButton"));
    QAccessibleInterface* signIn = accessible(signInButton);
    EXPECT_TRUE(signIn->state().disabled) << "nothing typed yet";
    EXPECT_FALSE(
        signIn->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    auto* email = accessible(screen.findChild<QLineEdit*>(QStringLiteral("emailIdField")));
    ASSERT_NE(email->editableTextInterface(), nullptr);
    email->editableTextInterface()->insertText(0, QStringLiteral("ada@example.org"));
    accessible(screen.findChild<QLineEdit*>(QStringLiteral("passwordField")))
        ->setText(QAccessible::Value, QString::fromLatin1(kPassword));

    EXPECT_FALSE(signIn->state().disabled);
    press(signIn);
    EXPECT_TRUE(world->waitForState(State::app));
}

// From the start screen the keyboard goes to the e-mail field of the next screen, and an alert gives
// the focus back to the control that brought it up.
TEST_F(SignedOutTest, FocusFollowsTheScreensAndComesBackFromAnAlert) {
    MessageBox messageBox;
    world->alert.setDisplay(&messageBox);
    HVScreens screens;
    screens.loginStart = [](HVAppManager& app) -> HVViewController* {
        return new HVLoginViewController(app, QString::fromLatin1(kLoginStartScene));
    };
    ViewController root(*world->app, screens);
    root.resize(980, 708);
    messageBox.setWindow(&root);
    activate(&root);
    ASSERT_TRUE(spinUntil([&] { return root.currentViewController() != nullptr; }));

    ASSERT_TRUE(tabTo(QStringLiteral("Log in")));
    key(Qt::Key_Space);
    auto* email = root.findChild<QLineEdit*>(QStringLiteral("emailIdField"));
    ASSERT_NE(email, nullptr);
    EXPECT_TRUE(spinUntil([&] { return email->hasFocus(); }));

    // A wrong password: the alert takes the keyboard, then gives it back to "Log in".
    test::typeInto(email, QStringLiteral("ada@example.org"));
    key(Qt::Key_Tab);
    test::typeInto(qobject_cast<QLineEdit*>(QApplication::focusWidget()), QStringLiteral("wrong"));
    ASSERT_TRUE(tabTo(QStringLiteral("Log in")));
    QWidget* signIn = QApplication::focusWidget();
    key(Qt::Key_Return);
    HVAlertDialog* alert = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (alert = root.findChild<HVAlertDialog*>(QStringLiteral("HVAlert"))); }));
    // Announced as an alert, by its title, with its message.
    QAccessibleInterface* announced = accessible(alert);
    EXPECT_EQ(announced->role(), QAccessible::AlertMessage);
    EXPECT_EQ(announced->text(QAccessible::Name), QStringLiteral("Login Error"));
    EXPECT_EQ(announced->text(QAccessible::Description), alert->message());
    activate(alert);
    key(Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return signIn->hasFocus(); }));
}

class DashboardTest : public hv::testing::ServiceTestSuite {
protected:
    void SetUp() override {
        world = std::make_unique<AppTestWorld>(
            AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
        world->start();
        ASSERT_TRUE(world->waitForState(State::app));
        // As the application does from its start: Return presses the focused button.
        HVFocus::followTheKeyboard();
        dashboard = std::make_unique<HVDashboardViewController>(*world->app, quietServices(dir.path));
        dashboard->resize(1100, 708);
        activate(dashboard.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        dashboard.reset();
        world.reset();
    }
    QWidget* child(const char* name) const {
        return dashboard->findChild<QWidget*>(QString::fromLatin1(name));
    }

    TempDir dir;
    std::unique_ptr<AppTestWorld> world;
    std::unique_ptr<HVDashboardViewController> dashboard;
};

// The switch on the card is checked exactly while connected; the big button is named by what a press
// does now (a name Qt announces on the bus when it changes).
TEST_F(DashboardTest, ConnectControlsFollowTheTunnel) {
    QWidget* toggleButton = child("vpnToggleButton");
    QWidget* connectButton = child("connectionButton");
    QAccessibleInterface* toggle = accessible(toggleButton);
    QAccessibleInterface* connect = accessible(connectButton);
    ASSERT_TRUE(spinUntil([&] { return connect->text(QAccessible::Name) == QStringLiteral("Connect"); }));
    EXPECT_TRUE(toggle->state().checkable);
    EXPECT_EQ(toggle->text(QAccessible::Name), QStringLiteral("VPN on or off"));

    struct Case {
        TunnelStatus status;
        const char* name;
        bool checked;
    };
    const Case cases[] = {{TunnelStatus::activating, "Cancel connecting", false},
                          {TunnelStatus::active, "Disconnect", true},
                          {TunnelStatus::deactivating, "Disconnecting", false},
                          {TunnelStatus::inactive, "Connect", false}};
    for (const Case& c : cases) {
        world->setStatus(c.status);
        ASSERT_TRUE(spinUntil([&] {
            return connect->text(QAccessible::Name) == QString::fromLatin1(c.name);
        })) << toString(c.status);
        EXPECT_EQ(toggle->state().checked, c.checked) << toString(c.status);
    }

    // A press does not flip the switch by itself: only the tunnel does.
    toggleButton->setFocus();
    key(Qt::Key_Space);
    EXPECT_EQ(toggle->state().checked, world->status() == TunnelStatus::active);
}

// Every change of the tunnel's status is told to a screen reader wherever the focus is (nothing
// else would be heard: the labels that change do not have the focus), and so is the network going
// while connected. The announcer is no control: the keyboard never lands on it.
TEST_F(DashboardTest, EveryChangeOfStatusIsAnnounced) {
    world->app->vpnManager().setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    auto* announcer = dashboard->findChild<HVAnnouncer*>(QStringLiteral("announcer"));
    ASSERT_NE(announcer, nullptr);
    EXPECT_EQ(announcer->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface* node = accessible(announcer);
    EXPECT_EQ(node->role(), QAccessible::Notification);
    struct Case {
        std::function<void()> change;
        const char* heard;
    };
    const Case cases[] = {
        {[&] { world->setStatus(TunnelStatus::activating); }, "Connecting..."},
        {[&] { world->setStatus(TunnelStatus::active); }, "Connected to Austria"},
        {[&] { world->reachability->update(false); }, "Waiting for the network"},
        {[&] { world->reachability->update(true); }, "Connected to Austria"},
        {[&] { world->setStatus(TunnelStatus::deactivating); }, "Disconnecting..."},
        {[&] { world->setStatus(TunnelStatus::inactive); }, "Not connected"},
    };
    for (const Case& c : cases) {
        c.change();
        // Shown anew, named by the news: what the bus reports as a notification coming into sight.
        EXPECT_TRUE(spinUntil([&] {
            return node->text(QAccessible::Name) == QString::fromLatin1(c.heard) && !node->state().invisible;
        })) << c.heard
            << ": " << node->text(QAccessible::Name).toStdString();
    }
}

// A switch reports what it shows. Pressed, it asks for the change and turns only once it is made: a
// question answered "Cancel" leaves the taskbar switch on, drawn and reported alike. Return presses a
// switch as Space does.
TEST_F(DashboardTest, SwitchesReportWhatTheyShowAndAnswerSpaceAndReturn) {
    world->app->showDockIcon.set(true);
    HVTabView* settings = dashboard->dashboardAppSettingsView();
    dashboard->goTo(settings);
    settings->segmentView()->setActiveIndex(1);
    settings->changeSubView(settings->segmentView());
    auto* taskbar = qobject_cast<QAbstractButton*>(child("showDockIconButton"));
    ASSERT_NE(taskbar, nullptr);
    QAccessibleInterface* taskbarSwitch = accessible(taskbar);
    ASSERT_TRUE(spinUntil([&] { return taskbarSwitch->state().checked; }));
    EXPECT_TRUE(taskbarSwitch->state().checkable);
    const QImage on = taskbar->icon().pixmap(QSize(40, 24)).toImage();

    taskbar->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_EQ(world->display.shown.size(), 1u);
    EXPECT_TRUE(taskbarSwitch->state().checked) << "asked, not changed yet";
    world->display.answer(0, AlertDisplay::Answer::cancel);
    QCoreApplication::processEvents();
    EXPECT_TRUE(world->app->showDockIcon.get());
    EXPECT_TRUE(taskbarSwitch->state().checked);
    EXPECT_EQ(taskbar->icon().pixmap(QSize(40, 24)).toImage(), on);

    QWidget* login = child("openAtLoginButton");
    const bool before = world->app->openAtLogin.get();
    login->setFocus(Qt::TabFocusReason);
    for (int pressed : {Qt::Key_Return, Qt::Key_Space}) {
        key(pressed);
        const bool now = world->app->openAtLogin.get();
        EXPECT_EQ(now, pressed == Qt::Key_Return ? !before : before);
        EXPECT_TRUE(spinUntil([&] { return accessible(login)->state().checked == now; }));
    }
}

// Each page opened from the control panel takes the focus, and its heading and version labels read
// what they show.
TEST_F(DashboardTest, OpenedPagesTakeTheFocusAndReadWhatTheyShow) {
    struct Case {
        const char* button;
        const char* heading; // none for the location picker
    };
    const Case cases[] = {
        {"settingsButton", "Settings"}, {"secureVpnButton", "Secure VPN"}, {"locationButton", nullptr}};
    for (const Case& c : cases) {
        child(c.button)->setFocus();
        key(Qt::Key_Space);
        QWidget* page = dashboard->currentPage();
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()))
            << c.button << ": the focus stayed on " << focusName().toStdString();
        if (c.heading) {
            EXPECT_NE(find(accessible(page), QAccessible::StaticText, QString::fromLatin1(c.heading)),
                      nullptr)
                << c.heading;
        }
        dashboard->goToDashboardView();
    }

    HVTabView* settings = dashboard->dashboardAppSettingsView();
    dashboard->goTo(settings);
    settings->segmentView()->setActiveIndex(1);
    settings->changeSubView(settings->segmentView());
    QAccessibleInterface* version = accessible(child("appVersionLabel"));
    EXPECT_TRUE(
        version->text(QAccessible::Name).contains(QString::fromStdString(HVAppVersion::current().version)))
        << version->text(QAccessible::Name).toStdString();
    auto* available = dashboard->findChild<QLabel*>(QStringLiteral("availableVersionLabel"));
    EXPECT_EQ(accessible(available)->text(QAccessible::Name), available->text());
}

// The picker's rows are the items of a list; the chosen one is selected and keeps its star;
// the keyboard reaches rows and stars, moves between rows with the arrows, the page keys, Home and
// End, presses with Space or Return, and keeps its place when the list is made anew.
TEST_F(DashboardTest, LocationListIsAListTheKeyboardWorksIn) {
    child("locationButton")->setFocus();
    key(Qt::Key_Space);
    auto* list = dashboard->findChild<HVLocationList*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(spinUntil([&] { return list->rows().size() > 3; }));
    QAccessibleInterface* items = accessible(list);
    EXPECT_EQ(items->role(), QAccessible::List);
    EXPECT_EQ(items->childCount(), list->rows().size());
    for (int i = 0; i < items->childCount(); ++i)
        EXPECT_EQ(items->child(i)->role(), QAccessible::ListItem) << i;

    // Home and End go to the list's ends, a page key a view's height on and at least a row.
    ASSERT_TRUE(tabTo(QStringLiteral("Austria")));
    QList<HVLocationRowBase*> rows = list->rows();
    rows.removeIf([](const QWidget* row) { return !(row->focusPolicy() & Qt::TabFocus); });
    ASSERT_GT(rows.size(), 3);
    const auto at = [&] { return rows.indexOf(QApplication::focusWidget()); };
    key(Qt::Key_End);
    EXPECT_EQ(at(), rows.size() - 1);
    key(Qt::Key_Home);
    EXPECT_EQ(at(), 0);
    key(Qt::Key_PageDown);
    EXPECT_GT(at(), 1);
    key(Qt::Key_PageUp);
    EXPECT_EQ(at(), 0);

    ASSERT_TRUE(tabTo(QStringLiteral("Austria")));
    key(Qt::Key_Down);
    EXPECT_EQ(focusName(), QStringLiteral("Canada")) << "the arrow moves to the row below";
    key(Qt::Key_Up);
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] {
        auto* row = find(items, QAccessible::ListItem, QStringLiteral("Austria"));
        return row && row->state().selected;
    }));
    EXPECT_EQ(focusName(), QStringLiteral("Austria")) << "the chosen row keeps the focus";
    // The chosen mark is the row's state; the row's one button is still its star.
    QStringList buttons;
    forEachNode(find(items, QAccessible::ListItem, QStringLiteral("Austria")),
                [&](QAccessibleInterface* node) {
                    if (node->role() == QAccessible::Button && !node->state().invisible)
                        buttons << node->text(QAccessible::Name);
                });
    EXPECT_EQ(buttons, QStringList{QStringLiteral("Add to favorites")});

    // The chosen row's own star, next by Tab: the list gains a favourite and the keyboard stays on
    // the star it pressed.
    ASSERT_TRUE(tabTo(QStringLiteral("Add to favorites")));
    auto favourite = [&] {
        QAccessibleInterface* found = nullptr;
        forEachNode(items, [&](QAccessibleInterface* node) {
            if (node->role() == QAccessible::ListItem &&
                node->text(QAccessible::Description) == QStringLiteral("Favorites"))
                found = node;
        });
        return found ? found->text(QAccessible::Name) : QString();
    };
    auto focusedRow = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->parentWidget() ? focus->parentWidget()->parentWidget() : nullptr;
    };
    key(Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return favourite() == QStringLiteral("Austria"); }));
    // The star now says what pressing it again does.
    EXPECT_EQ(focusName(), QStringLiteral("Remove from favorites"));
    ASSERT_NE(focusedRow(), nullptr);
    EXPECT_EQ(focusedRow()->accessibleName(), QStringLiteral("Austria"));
    key(Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return favourite().isEmpty(); }));
}

TEST_F(DashboardTest, TrayToolTipFollowsTheTunnel) {
    MessageBox messageBox;
    AppDelegate::Options options;
    options.screens = HVScreens{};
    options.terminate = [] {};
    AppDelegate delegate(*world->app, messageBox, std::move(options));
    delegate.setupStatusbarItem();
    QSystemTrayIcon* tray = delegate.statusItem();
    ASSERT_NE(tray, nullptr);
    world->app->vpnManager().setConfig(HVVPNManagerConfig("AT", "Austria", std::nullopt, false));
    const QString app = QString::fromStdString(AppIdentity::appName());
    struct Case {
        TunnelStatus status;
        QString tip;
    };
    const Case cases[] = {{TunnelStatus::activating, app + QStringLiteral(": Connecting...")},
                          {TunnelStatus::active, app + QStringLiteral(": Connected to Austria")},
                          {TunnelStatus::deactivating, app + QStringLiteral(": Disconnecting...")},
                          {TunnelStatus::inactive, app + QStringLiteral(": Not connected")}};
    for (const Case& c : cases) {
        world->setStatus(c.status);
        EXPECT_TRUE(spinUntil([&] { return tray->toolTip() == c.tip; }))
            << toString(c.status) << ": " << tray->toolTip().toStdString();
    }
}

} // namespace
} // namespace hv::ui
