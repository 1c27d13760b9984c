// The application's shell on the coordinator's test world: the tray icon and its first menu entry
// following the tunnel, the guard that asks before quitting while connected, the taskbar policy at
// launch and the About dialog. Questions are answered in advance through MessageBox.
#include "ui/shell/AppDelegate.h"

#include "AppTestWorld.h"
#include "common/Paths.h"
#include "foundation/HVAppIdentity.h"
#include "platform/EmailComposerFake.h"
#include "platform/ServiceAddresses.h"
#include "ui/shell/MessageBox.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <fstream>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

using namespace std::chrono_literals;
using hv::testing::AppTestWorld;
using hv::testing::spinUntil;
using Answer = AlertDisplay::Answer;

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
    int terminations = 0;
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

TEST_F(AppDelegateTest, FirstEntryConnectsAndShowsTheWindow) {
    setUpTray();
    delegate->closeWindow();
    ASSERT_FALSE(delegate->window()->isVisible());
    MessageBox::setNextAnswer(Answer::confirm); // the connect fails later: no service in this world
    delegate->connectMenuItem()->trigger();
    EXPECT_EQ(world.status(), TunnelStatus::activating);
    EXPECT_TRUE(delegate->window()->isVisible());
}

TEST_F(AppDelegateTest, QuitWithoutAConnectionEndsAtOnce) {
    setUpTray();
    for (auto status : {TunnelStatus::inactive, TunnelStatus::activating, TunnelStatus::deactivating,
                        TunnelStatus::waiting}) {
        world.setStatus(status);
        MessageBox::setNextAnswer(Answer::cancel);
        const int before = terminations;
        delegate->quitHalvern();
        EXPECT_EQ(terminations, before + 1) << toString(status);
        EXPECT_TRUE(MessageBox::shown().empty()) << toString(status);
    }
}

TEST_F(AppDelegateTest, QuitWhileConnectedAsksAndCancelKeepsTheTunnel) {
    setUpTray();
    world.setStatus(TunnelStatus::active);
    MessageBox::setNextAnswer(Answer::cancel);
    delegate->quitHalvern();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    const auto& question = MessageBox::shown()[0];
    EXPECT_EQ(question.title, "Warning");
    EXPECT_EQ(question.message, "Quitting the application will disconnect you from the VPN");
    EXPECT_EQ(question.titleButton, "Disconnect");
    EXPECT_EQ(question.cancelTitleButton, std::optional<std::string>("Cancel"));

    QCoreApplication::processEvents();
    world.scheduler->advance(5s);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(world.status(), TunnelStatus::active);
    EXPECT_TRUE(world.helper->calls.empty());
}

// Ending the process in the middle of the teardown would leave the tunnel and the DNS changed: the
// application ends only once the tunnel is inactive, however long after the 2 s look that takes.
TEST_F(AppDelegateTest, DisconnectEndsOnlyAfterTheTeardownFinished) {
    setUpTray();
    quitAndDisconnect();
    world.scheduler->advance(AppDelegate::quitRecheckDelay);
    QCoreApplication::processEvents();
    world.scheduler->advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0) << "the tunnel is still coming down";
    EXPECT_EQ(MessageBox::shown().size(), 1u) << "no second question while it comes down";

    world.answerHelper();
    ASSERT_EQ(world.status(), TunnelStatus::inactive);
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
}

TEST_F(AppDelegateTest, DisconnectStillWaitsTheTwoSecondsBeforeEnding) {
    setUpTray();
    quitAndDisconnect();
    world.answerHelper();
    ASSERT_EQ(world.status(), TunnelStatus::inactive);
    world.scheduler->advance(AppDelegate::quitRecheckDelay - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);
    world.scheduler->advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return terminations == 1; }));
}

TEST_F(AppDelegateTest, ATunnelStillActiveAfterTwoSecondsAsksAgain) {
    setUpTray();
    quitAndDisconnect();
    world.setStatus(TunnelStatus::active); // up again before the look (a reconnect, say)
    MessageBox::setNextAnswer(Answer::cancel);
    world.scheduler->advance(AppDelegate::quitRecheckDelay);
    ASSERT_TRUE(spinUntil([&] { return MessageBox::shown().size() == 2; }));
    EXPECT_EQ(MessageBox::shown()[1].title, "Warning");
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 0);
}

TEST_F(AppDelegateTest, TaskbarEntryAtLaunchFollowsTheSetting) {
    struct Case {
        std::optional<bool> stored;
        bool toolWindow;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{false, true}, Case{true, false}}) {
        if (c.stored)
            world.settings.set(AppDelegate::kShowDockIconKey, *c.stored);
        else
            world.settings.remove(AppDelegate::kShowDockIconKey);
        AppDelegate::Options options;
        options.screens = HVScreens{};
        options.terminate = [] {};
        options.emailComposer = std::make_shared<EmailComposerFake>();
        AppDelegate launched(*world.app, messageBox, std::move(options));
        launched.applicationDidFinishLaunching();
        const auto label = c.stored ? (*c.stored ? "stored true" : "stored false") : "missing";
        ASSERT_NE(launched.window(), nullptr);
        EXPECT_EQ(launched.window()->windowFlags().testFlag(Qt::Tool), c.toolWindow) << label;
        EXPECT_TRUE(launched.window()->isVisible()) << label;
    }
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
    delegate->menu()->findChild<QAction*>("shareLogs")->trigger();
    ASSERT_TRUE(spinUntil([&] { return !composer->drafts.empty() || !MessageBox::shown().empty(); }));
    ASSERT_EQ(composer->drafts.size(), 1u);
    const auto& draft = composer->drafts[0];
    EXPECT_EQ(draft.to, "help@example.org");
    ASSERT_TRUE(draft.attachment);
    EXPECT_EQ(*draft.attachment, Paths::desktopLogsZip());
    EXPECT_GT(std::filesystem::file_size(*draft.attachment), 0u);
}

TEST_F(AppDelegateTest, AboutShowsVersionAndEnvironment) {
    setUpTray();
    delegate->aboutHalvern();
    auto* dialog = delegate->window()->findChild<QDialog*>("aboutDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    const QString text = dialog->findChild<QLabel*>("aboutText")->text();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromStdString(AppIdentity::appVersionBuild())))
        << text.toStdString();
    EXPECT_EQ(lines[1], "Environment (production)");
}

} // namespace
} // namespace hv::ui
