// The application's shell on the coordinator's test world: the tray icon and its first menu entry
// following the tunnel, the guard that asks before quitting while connected, the system's quit road,
// the window on a desktop without a tray, the taskbar policy at launch and the About dialog.
// Questions are answered in advance through MessageBox.
#include "ui/shell/AppDelegate.h"

#include "AppTestWorld.h"
#include "common/HVAppIdentity.h"
#include "common/Paths.h"
#include "platform/EmailComposerFake.h"
#include "platform/ServiceAddresses.h"
#include "ui/kit/HVFonts.h"
#include "ui/shell/MessageBox.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest/qtestspontaneevent.h>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

using namespace std::chrono_literals;
using hv::testing::AppTestWorld;
using hv::testing::spinUntil;
using Answer = AlertDisplay::Answer;

// The desktop's tray host, present or not as the test says.
class FakeTrayPresence final : public TrayPresence {
public:
    bool available() const override { return present; }
    void set(bool now) {
        present = now;
        emit availabilityChanged(now);
    }
    bool present = true;
};

// The window manager's close (the title bar's button, Alt+F4); true when the window accepted it.
bool closeAsTheUserDoes(QWidget* window) {
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    // Not sendEvent(): it marks every event it delivers as the application's own.
    QCoreApplication::instance()->notify(window, &event);
    return event.isAccepted();
}

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBox::clearNextAnswer();
        MessageBox::shown().clear();
        world.alert.setDisplay(&messageBox);
        delegate = makeDelegate();
    }
    std::unique_ptr<AppDelegate> makeDelegate() {
        AppDelegate::Options options;
        options.screens = HVScreens{};
        options.terminate = [this] { ++terminations; };
        options.emailComposer = composer;
        options.trayPresence = tray;
        options.cleanUpLeftBehind = [this] { ++cleanUps; };
        return std::make_unique<AppDelegate>(*world.app, messageBox, std::move(options));
    }
    void TearDown() override { MessageBox::clearNextAnswer(); }

    // The tray as the launch sets it up, without the coordinator's subscriptions.
    void setUpTray() {
        delegate->loadMainWindow();
        delegate->setupStatusbarItem();
        QCoreApplication::processEvents();
    }
    // A connected tunnel whose quit the user confirms: the teardown has begun (HalvernHelper's
    // "down" is pending) when this returns.
    void quitAndDisconnect() {
        world.setStatus(TunnelStatus::active);
        MessageBox::setNextAnswer(Answer::confirm);
        delegate->quitHalvern();
        EXPECT_EQ(terminations, 0) << "never at once while connected";
        ASSERT_TRUE(spinUntil([&] {
            world.scheduler->runDue();
            return world.helper->pendingTasks() == std::vector<std::string>{"down"};
        }));
        EXPECT_EQ(world.status(), TunnelStatus::waiting);
    }

    AppTestWorld world;
    MessageBox messageBox;
    std::shared_ptr<EmailComposerFake> composer = std::make_shared<EmailComposerFake>();
    std::shared_ptr<FakeTrayPresence> tray = std::make_shared<FakeTrayPresence>();
    int terminations = 0;
    int cleanUps = 0;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, TrayIconAndFirstEntryFollowTheTunnel) {
    setUpTray();
    ASSERT_NE(delegate->menu(), nullptr);
    ASSERT_EQ(delegate->menu()->actions().first(), delegate->connectMenuItem());
    struct Case {
        TunnelStatus status;
        const char* title;
        bool enabled;
        const char* icon;
    };
    // Passing states (waiting, reasserting, restarting) keep whatever the menu showed before.
    const Case cases[] = {
        {TunnelStatus::inactive, "Connect to VPN", true, "StatusBarIconDisconnected"},
        {TunnelStatus::activating, "Connecting...", false, "StatusBarIconConnecting"},
        {TunnelStatus::restarting, "Connecting...", false, "StatusBarIconConnecting"},
        {TunnelStatus::active, "Disconnect", true, "StatusBarIconConnected"},
        {TunnelStatus::reasserting, "Disconnect", true, "StatusBarIconConnected"},
        {TunnelStatus::deactivating, "Disconnecting...", false, "StatusBarIconConnecting"},
        {TunnelStatus::waiting, "Disconnecting...", false, "StatusBarIconConnecting"},
        {TunnelStatus::inactive, "Connect to VPN", true, "StatusBarIconDisconnected"},
    };
    for (const auto& c : cases) {
        world.setStatus(c.status);
        QCoreApplication::processEvents();
        const QAction* entry = delegate->connectMenuItem();
        EXPECT_EQ(entry->text().toStdString(), c.title) << toString(c.status);
        EXPECT_EQ(entry->isEnabled(), c.enabled) << toString(c.status);
        EXPECT_EQ(delegate->statusImageName().toStdString(), c.icon) << toString(c.status);
        EXPECT_FALSE(delegate->statusItem()->icon().isNull()) << c.icon;
    }
}

// The launch's first picture is the window: the tray, the window's icon and a window menu a tray
// hides come after it, and come for sure.
TEST_F(AppDelegateTest, TheLaunchPaintsTheWindowBeforeTheTrayComes) {
    for (const bool trayHost : {true, false}) {
        const char* label = trayHost ? "with a tray host" : "without a tray host";
        tray->present = trayHost;
        delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(delegate->window()->isVisible()) << label;
        EXPECT_EQ(delegate->statusItem(), nullptr) << label;
        EXPECT_TRUE(delegate->window()->windowIcon().isNull()) << label;
        // Without a tray host the menu bar is part of the first picture.
        EXPECT_EQ(delegate->windowMenuBar() != nullptr, !trayHost) << label;

        ASSERT_TRUE(spinUntil([&] { return delegate->statusItem() != nullptr; })) << label;
        EXPECT_FALSE(delegate->statusItem()->icon().isNull()) << label;
        EXPECT_EQ(delegate->menu()->actions().first(), delegate->connectMenuItem()) << label;
        EXPECT_FALSE(delegate->window()->windowIcon().isNull()) << label;
        ASSERT_NE(delegate->windowMenuBar(), nullptr) << label;
        EXPECT_EQ(delegate->windowMenuBar()->isHidden(), trayHost) << label;
        EXPECT_NE(delegate->windowConnectItem(), nullptr) << label;
    }
}

TEST_F(AppDelegateTest, FirstEntryConnectsAndShowsTheWindow) {
    setUpTray();
    delegate->closeWindow();
    ASSERT_FALSE(delegate->window()->isVisible());
    MessageBox::setNextAnswer(Answer::confirm); // the connect fails later: no service in this world
    delegate->connectMenuItem()->trigger();
    EXPECT_EQ(world.status(), TunnelStatus::activating);
    EXPECT_TRUE(delegate->window()->isVisible());
}

TEST_F(AppDelegateTest, QuitEndsAtOnceOnlyWhenInactive) {
    setUpTray();
    delegate->quitHalvern();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(AppDelegateTest, QuitWhileConnectedAsksAndCancelKeepsTheTunnel) {
    setUpTray();
    world.setStatus(TunnelStatus::active);
    MessageBox::setNextAnswer(Answer::cancel);
    delegate->quitHalvern();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    const auto& question = MessageBox::shown()[0];
    EXPECT_EQ(question.title, QuitRoad::kQuestionTitle);
    EXPECT_EQ(question.defaultButton, AlertDisplay::Default::cancel) << "Return must not quit";
    EXPECT_EQ(question.message, "Quitting the application will disconnect you from the VPN");
    EXPECT_EQ(question.titleButton, "Disconnect");
    EXPECT_EQ(question.cancelTitleButton, std::optional<std::string>("Cancel"));

    QCoreApplication::processEvents();
    world.scheduler->advance(5s);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(world.status(), TunnelStatus::active);
    EXPECT_TRUE(world.helper->calls.empty());

    // Closed with Escape: nothing happens either, and the next Quit asks again.
    MessageBox::setNextAnswer(Answer::none);
    delegate->quitHalvern();
    ASSERT_EQ(MessageBox::shown().size(), 2u);
    QCoreApplication::processEvents();
    MessageBox::setNextAnswer(Answer::cancel);
    delegate->quitHalvern();
    EXPECT_EQ(MessageBox::shown().size(), 3u) << "the quit still waited for an answer";
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(world.status(), TunnelStatus::active);
}

TEST_F(AppDelegateTest, DisconnectEndsWithoutCleanUpOnceInactive) {
    setUpTray();
    quitAndDisconnect();
    world.scheduler->advance(QuitRoad::recheckDelay);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);
    world.answerHelper();
    ASSERT_EQ(world.status(), TunnelStatus::inactive);
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
    EXPECT_EQ(cleanUps, 0);
    world.scheduler->advance(QuitRoad::teardownBound);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(cleanUps, 0);
}

// HalvernHelper refuses the "down" (the status goes back to `active`): the quit ends all the same,
// through the clean-up, and the user is not asked "Disconnect" again.
TEST_F(AppDelegateTest, AQuitWhoseTeardownFailsEndsWithoutAskingAgain) {
    setUpTray();
    quitAndDisconnect();
    world.setLiveOwner(::getuid());             // this user's tunnel stays up
    MessageBox::setNextAnswer(Answer::confirm); // whatever comes next is answered "yes"
    world.helper->answer("", HVError::create(HelperAnswer::launchFailedCode, "refused", "", ""));
    ASSERT_TRUE(spinUntil([&] {
        world.scheduler->advance(100ms);
        return terminations == 1;
    }));
    EXPECT_EQ(cleanUps, 1);
    const auto& shown = MessageBox::shown();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const auto& r) { return r.title == QuitRoad::kQuestionTitle; }),
              1);
    EXPECT_TRUE(world.helper->calls.empty()) << "HalvernHelper started again";
}

// A signal asks nobody: the tunnel comes down, then the application ends.
TEST_F(AppDelegateTest, SystemQuitTakesTheTunnelDownWithoutAsking) {
    setUpTray();
    world.setStatus(TunnelStatus::active);
    delegate->terminateForSystem("SIGTERM");
    ASSERT_TRUE(spinUntil([&] {
        world.scheduler->runDue();
        return world.helper->pendingTasks() == std::vector<std::string>{"down"};
    }));
    EXPECT_TRUE(MessageBox::shown().empty());
    EXPECT_EQ(terminations, 0);
    delegate->terminateForSystem("SIGTERM"); // a second signal changes nothing
    delegate->quitHalvern();                 // nor does the user's quit meanwhile
    EXPECT_TRUE(MessageBox::shown().empty());

    world.answerHelper();
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
    EXPECT_EQ(world.status(), TunnelStatus::inactive);
    EXPECT_EQ(cleanUps, 0);
}

TEST_F(AppDelegateTest, EventLoopEndingWithATunnelUpCleansUp) {
    setUpTray();
    delegate->applicationWillTerminate();
    EXPECT_EQ(cleanUps, 0);
    world.setStatus(TunnelStatus::active);
    delegate->applicationWillTerminate();
    EXPECT_EQ(cleanUps, 1);
}

// Without a tray host the window is the only door: its menu offers the tray menu's actions, and
// closing it is the user's quit. With a tray, closing keeps the application in the tray.
TEST_F(AppDelegateTest, WindowWithoutATrayOffersTheMenuAndClosingQuits) {
    tray->present = false;
    setUpTray();
    QMenuBar* bar = delegate->windowMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isHidden());
    QStringList names;
    for (const QMenu* menu : bar->findChildren<QMenu*>())
        for (const QAction* action : menu->actions())
            names << action->objectName();
    for (const char* name : {"windowConnectItem", "windowShareLogs", "windowAbout", "windowQuit"})
        EXPECT_TRUE(names.contains(name)) << name;
    const auto windowActions = delegate->window()->actions();
    EXPECT_TRUE(std::any_of(windowActions.begin(), windowActions.end(), [](QAction* action) {
        return action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q);
    })) << "Ctrl+Q without the menu bar shown";

    world.setStatus(TunnelStatus::active);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->windowConnectItem()->text(), "Disconnect");

    MessageBox::setNextAnswer(Answer::cancel);
    EXPECT_FALSE(closeAsTheUserDoes(delegate->window()));
    ASSERT_TRUE(spinUntil([&] { return MessageBox::shown().size() == 1; }));
    EXPECT_TRUE(delegate->window()->isVisible()) << "a cancelled quit keeps the window";
    EXPECT_EQ(terminations, 0);

    world.setStatus(TunnelStatus::inactive);
    EXPECT_FALSE(closeAsTheUserDoes(delegate->window()));
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
    // The application's own closes (the event loop quitting) go through.
    EXPECT_TRUE(closeAsTheUserDoes(delegate->window()));
    delegate->closeWindow();
    EXPECT_FALSE(delegate->window()->isVisible());
}

TEST_F(AppDelegateTest, WindowFollowsTheTrayComingAndGoing) {
    setUpTray();
    // Behind a tray the window menu is not needed for the first picture.
    EXPECT_TRUE(!delegate->windowMenuBar() || delegate->windowMenuBar()->isHidden());
    EXPECT_TRUE(closeAsTheUserDoes(delegate->window()));
    delegate->closeWindow();
    EXPECT_FALSE(delegate->window()->isVisible());

    tray->set(false); // the tray host went away: the hidden window is the way back
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_FALSE(delegate->windowMenuBar()->isHidden());

    tray->set(true);
    EXPECT_TRUE(delegate->windowMenuBar()->isHidden());
    EXPECT_TRUE(closeAsTheUserDoes(delegate->window()));
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(MessageBox::shown().empty());
}

// A tray menu takes no keys, so it shows none; the window keeps Ctrl+W and Ctrl+Q. Of "Show Halvern"
// and "Close Window" only the one that does something now is offered.
TEST_F(AppDelegateTest, TrayMenuOffersWhatWorksThere) {
    setUpTray();
    for (QAction* action : delegate->menu()->actions())
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    QList<QKeySequence> windowKeys;
    for (QAction* action : delegate->window()->actions())
        windowKeys << action->shortcut();
    EXPECT_TRUE(windowKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_W)));
    EXPECT_TRUE(windowKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));

    const auto offered = [&] {
        QStringList names;
        for (QAction* action : delegate->menu()->actions())
            if (action->isVisible() && (action->objectName() == QLatin1String("showHalvern") ||
                                        action->objectName() == QLatin1String("closeWindow")))
                names << action->objectName();
        return names;
    };
    EXPECT_EQ(offered(), QStringList{"closeWindow"});
    delegate->closeWindow();
    EXPECT_EQ(offered(), QStringList{"showHalvern"});
    delegate->showHalvern();
    EXPECT_EQ(offered(), QStringList{"closeWindow"});
    delegate->window()->showMinimized();
    EXPECT_TRUE(spinUntil([&] { return offered() == QStringList{"showHalvern"}; }));
}

// Without a tray Ctrl+W would hide the only way back to the application: it quits as closing does.
TEST_F(AppDelegateTest, CloseWindowWithoutATrayIsTheQuit) {
    tray->present = false;
    setUpTray();
    delegate->closeWindow();
    EXPECT_EQ(terminations, 1);
}

// Counts the main window's withdrawals. One between its first show and the window manager's answer
// can leave it unmapped for good: the window never appears on a busy desktop.
class WithdrawalCounter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->objectName() == QLatin1String("HVMainWindow"))
            ++count;
        return false;
    }
};

TEST_F(AppDelegateTest, TaskbarEntryAtLaunchFollowsTheSetting) {
    struct Case {
        std::optional<bool> stored;
        bool toolWindow;
    };
    WithdrawalCounter withdrawals;
    qApp->installEventFilter(&withdrawals);
    for (const Case& c : {Case{std::nullopt, false}, Case{false, true}, Case{true, false}}) {
        withdrawals.count = 0; // the window of the case before goes too
        if (c.stored)
            world.settings.set(AppDelegate::kShowDockIconKey, *c.stored);
        else
            world.settings.remove(AppDelegate::kShowDockIconKey);
        AppDelegate::Options options;
        options.screens = HVScreens{};
        options.terminate = [] {};
        options.emailComposer = std::make_shared<EmailComposerFake>();
        options.trayPresence = tray;
        AppDelegate launched(*world.app, messageBox, std::move(options));
        launched.applicationDidFinishLaunching();
        const auto label = c.stored ? (*c.stored ? "stored true" : "stored false") : "missing";
        ASSERT_NE(launched.window(), nullptr);
        EXPECT_EQ(launched.window()->windowFlags().testFlag(Qt::Tool), c.toolWindow) << label;
        EXPECT_TRUE(launched.window()->isVisible()) << label;
        EXPECT_EQ(withdrawals.count, 0) << label << ": shown, withdrawn and shown again";
    }
    qApp->removeEventFilter(&withdrawals);
    // A text where a Bool belongs counts as missing.
    world.settings.set(AppDelegate::kShowDockIconKey, "false");
    delegate->loadMainWindow();
    delegate->setupDockIcon();
    EXPECT_FALSE(delegate->window()->windowFlags().testFlag(Qt::Tool));
}

TEST_F(AppDelegateTest, ShareLogsFromTheMenuAttachesTheArchiveToASupportEmail) {
    world.settings.set(ServiceAddresses::kSupportEmailKey, "help@example.org");
    delegate = makeDelegate(); // the address is read at launch
    const auto logs = Paths::logsDir("Halvern");
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "Halvern.log") << "a line\n";
    setUpTray();
    MessageBox::setNextAnswer(Answer::confirm); // an error would be recorded, not shown
    QAction* share = delegate->menu()->findChild<QAction*>("shareLogs");
    share->trigger();
    // While the archive is made the entry says so, and a second press is not taken.
    EXPECT_FALSE(share->isEnabled());
    EXPECT_EQ(share->text(), "Preparing Logs...");
    ASSERT_TRUE(spinUntil([&] { return !composer->drafts.empty() || !MessageBox::shown().empty(); }));
    EXPECT_TRUE(share->isEnabled());
    EXPECT_EQ(share->text(), "Share Logs");
    ASSERT_EQ(composer->drafts.size(), 1u);
    const auto& draft = composer->drafts[0];
    EXPECT_EQ(draft.to, "help@example.org");
    ASSERT_TRUE(draft.attachment);
    EXPECT_EQ(*draft.attachment, Paths::desktopLogsZip());
    EXPECT_GT(std::filesystem::file_size(*draft.attachment), 0u);
}

TEST_F(AppDelegateTest, AboutShowsTheVersionAndOnlyAnEnvironmentOtherThanProduction) {
    setUpTray();
    delegate->aboutHalvern();
    auto* dialog = delegate->window()->findChild<QDialog*>("aboutDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    const QString text = dialog->findChild<QLabel*>("aboutText")->text();
    EXPECT_EQ(text, "Version " + QString::fromStdString(AppIdentity::appVersionBuild()));
    // The application's font, also on its button.
    if (HVFonts::hasInter()) {
        EXPECT_EQ(dialog->findChild<QLabel*>("aboutText")->font().family(), HVFonts::interFamily());
        EXPECT_EQ(dialog->findChild<QPushButton*>("okButton")->font().family(), HVFonts::interFamily());
    }

    EXPECT_EQ(AppDelegate::aboutText(HVGraphQLServer::development()).split('\n').value(1),
              "Environment (development)");
    EXPECT_EQ(AppDelegate::aboutText(HVGraphQLServer::custom("https://vpn.example.net/graphql"))
                  .split('\n')
                  .value(1),
              "Environment (custom(https://vpn.example.net/graphql))");
}

} // namespace
} // namespace hv::ui
