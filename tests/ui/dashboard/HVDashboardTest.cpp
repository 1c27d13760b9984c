// The dashboard on the coordinator the application builds: navigation between its pages, the
// application-settings actions, the update, expiry and feedback sheets, and signing out.

#include "AppTestWorld.h"
#include "QuietDashboardServices.h"
#include "ServiceTestSuite.h"
#include "TempDir.h"
#include "TextContrast.h"
#include "common/HVAppIdentity.h"
#include "platform/EmailComposer.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/dashboard/HVUpdateAlertWindow.h"
#include "ui/kit/HVAlertDialog.h"
#include "ui/kit/HVFonts.h"
#include "ui/kit/HVRoundRectButton.h"
#include "ui/kit/HVTabView.h"
#include "ui/kit/SegmentView.h"
#include "ui/login/HVLoginViewController.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/ViewController.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using hv::AppVersionQuery;
using hv::HVAppVersion;
using hv::HVAuthenticationViewState;
using hv::TunnelStatus;
using hv::testing::AppTestWorld;
using Answer = hv::AlertDisplay::Answer;
using namespace hv::ui;

namespace {

// Collects every address the dashboard asks to open, in order. It is held by a shared_ptr so the
// openUrl lambda's copy and the test's copy write to and read the same list.
struct Opened {
    std::vector<QUrl> urls;
};

// An e-mail composer that always reports itself available and always accepts a draft. It records
// each draft so a test can read what would have been sent; the completion argument is not called.
struct RecordingComposer final : hv::EmailComposer {
    struct Draft {
        std::string to, subject, body;
        // Records only whether an attachment was passed, not its path.
        bool attached;
    };
    bool isAvailable() const override { return true; }
    bool compose(const std::string& to, const std::string& subject, const std::string& body,
                 const std::optional<std::filesystem::path>& attachment, Ended) override {
        drafts.push_back({to, subject, body, attachment.has_value()});
        return true;
    }
    std::vector<Draft> drafts;
};

// Starts from the quiet services rooted at `autostart`, then overwrites the e-mail composer with
// `composer`. With the default, the dashboard gets a null composer rather than whatever
// quietServices supplied. Each opened URL is pushed into `opened` instead of reaching the desktop.
HVDashboardServices testServices(const std::filesystem::path& autostart, std::shared_ptr<Opened> opened,
                                 std::shared_ptr<RecordingComposer> composer = nullptr) {
    HVDashboardServices services = hv::testing::quietServices(autostart);
    services.emailComposer = std::move(composer);
    services.openUrl = [opened](const QUrl& url) { opened->urls.push_back(url); };
    return services;
}

// Builds the service's answer for one app at `version`. The last URL is the one later read back as
// the new version's downloadUrl.
AppVersionQuery::Data published(const std::string& version) {
    return AppVersionQuery::Data(AppVersionQuery::Data::App(
        "app-1", "Halvern", version, std::string("abc123"), std::string("https://dl/download.pkg"),
        std::string("https://dl/update.pkg")));
}

// A version above whatever this build calls itself.
std::string newerThanInstalled(int step = 1) {
    // Step 1 gives "1001.0.0" and step 2 gives "1002.0.0", so a larger step is also the newer
    // version.
    return std::to_string(1000 + step) + ".0.0";
}

// Member order matters here. dir, world, opened and composer are declared before dashboard, whose
// initializer uses all four, and they are destroyed after it.
class DashboardTest : public ::testing::Test {
protected:
    // Shown at 1100x708 so the dashboard counts as on screen; one test below shows that a hidden
    // dashboard attaches no sheet.
    DashboardTest() {
        dashboard.resize(1100, 708);
        dashboard.show();
    }
    // Empties the record of shown alerts before the members are destroyed.
    ~DashboardTest() override { world.display.shown.clear(); }

    TempDir dir;
    AppTestWorld world;
    std::shared_ptr<Opened> opened = std::make_shared<Opened>();
    std::shared_ptr<RecordingComposer> composer = std::make_shared<RecordingComposer>();
    HVDashboardViewController dashboard{*world.app, testServices(dir.path / "autostart", opened, composer)};
};

// Each lazily built page is deleted once the dashboard leaves it and is rebuilt on the next
// request. Tab views are the exception: they outlive a visit.
TEST_F(DashboardTest, AReleasedPageIsBuiltAgainAndTheTabViewsAreKept) {
    using Accessor = QWidget* (HVDashboardViewController::*)();
    for (Accessor accessor :
         {&HVDashboardViewController::dashboardDefaultPortView,
          &HVDashboardViewController::autoConnectSettingsView,
          &HVDashboardViewController::dashboardRegenerateKeyView,
          &HVDashboardViewController::dashboardLocationView, &HVDashboardViewController::vpnPlusView}) {
        // A QPointer becomes null when the page is deleted, which is what the later assertion
        // observes.
        QPointer<QWidget> first = (dashboard.*accessor)();
        ASSERT_TRUE(first);
        dashboard.goTo(first);
        EXPECT_EQ(dashboard.currentPage(), first.data());
        // Asked again while shown: the same page.
        EXPECT_EQ((dashboard.*accessor)(), first.data());
        dashboard.goToDashboardView();
        // Released once control is back in the event loop (a page may be closing from its own button).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(first.isNull());
        // The second request must build a fresh page that can be navigated to like the first.
        QWidget* second = (dashboard.*accessor)();
        ASSERT_NE(second, nullptr);
        dashboard.goTo(second);
        EXPECT_EQ(dashboard.currentPage(), second);
        dashboard.goToDashboardView();
    }

    QPointer<HVTabView> tabs = dashboard.dashboardSecureVPNSettings();
    dashboard.goTo(tabs);
    // The protection settings tab view holds two views.
    ASSERT_EQ(tabs->views().size(), 2);
    // Leaving for the app settings and coming back must land on the same tab view object, not a
    // rebuilt one.
    dashboard.goToAppSettingsView();
    dashboard.backToSecureUserSettings();
    EXPECT_EQ(dashboard.currentPage(), tabs.data());
    // Closing a tab view is the way back to the protection page; the tab view stays for the next visit.
    dashboard.tabviewDidClose(tabs);
    // Flushes any pending deletion so the following assertion proves the tab view was not queued
    // for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(tabs);
    EXPECT_EQ(dashboard.dashboardSecureVPNSettings(), tabs.data());
    EXPECT_EQ(dashboard.currentPage(), dashboard.dashboardVPNProtectionView());
    // The app settings tab view built during the visit also survives.
    EXPECT_TRUE(dashboard.appSettingsView());
}

TEST_F(DashboardTest, TheOfflineBannerFollowsTheNetworkPath) {
    QLabel* banner = dashboard.internetStatusView();
    // Going offline, online, then offline again checks both transitions and that the banner can be
    // hidden and then shown again.
    for (bool online : {false, true, false}) {
        world.reachability->update(online);
        // Reachability changes reach the banner asynchronously, so the test spins until the
        // banner's visibility equals `!online`. The value of `online` is printed on failure.
        ASSERT_TRUE(hv::testing::spinUntil([&] { return banner->isVisible() == !online; })) << online;
    }
    // The font family is only compared when the Inter font is available on this machine.
    if (hv::ui::HVFonts::hasInter()) {
        EXPECT_EQ(QFontInfo(banner->font()).family(), hv::ui::HVFonts::interFamily()); // the app's font
    }
    // Read at 4.5:1 at least, as text must be.
    const QPalette colours = banner->palette();
    EXPECT_GE(hv::testing::textContrast(colours.color(banner->foregroundRole()),
                                        colours.color(banner->backgroundRole())),
              4.5);
}

TEST_F(DashboardTest, OpenAtLoginStartsOnAndWritesTheAutostartEntry) {
    // The autostart entry lives in the fixture's autostart directory, named by the login item's
    // identifier plus ".desktop".
    const auto entry = dir.path / "autostart" / (hv::LoginItem::identifier() + ".desktop");
    // Each toggle flips the option, and the first one turns it on. After every toggle the stored
    // setting, the app property and the entry file on disk must all agree.
    for (bool expected : {true, false, true}) {
        dashboard.toggleOpenAtLogin();
        EXPECT_EQ(world.settings.boolean(HVDashboardViewController::kOpenAtLoginKey), expected);
        EXPECT_EQ(world.app->openAtLogin.get(), expected);
        EXPECT_EQ(std::filesystem::exists(entry), expected);
    }
}

TEST_F(DashboardTest, HidingTheDockIconAsksFirstAndShowingItDoesNot) {
    // Starts with the icon visible, so the first toggle is the hiding one.
    world.app->showDockIcon.set(true);
    dashboard.toggleShowDockIcon();
    // Hiding asks first: exactly one alert, with the hide-from-taskbar title.
    ASSERT_EQ(world.display.titles(),
              std::vector<std::string>{HVDashboardViewController::kHideFromTaskbarTitle});
    EXPECT_EQ(world.display.shown[0].request.titleButton, "Continue");
    EXPECT_EQ(world.display.shown[0].request.defaultButton, hv::AlertDisplay::Default::cancel)
        << "Return must not hide the window";
    EXPECT_EQ(world.display.shown[0].request.cancelTitleButton, std::optional<std::string>("Cancel"));
    // It speaks of what a Linux desktop has: a taskbar and a tray, no dock.
    const std::string& words = world.display.shown[0].request.message;
    EXPECT_NE(words.find("taskbar"), std::string::npos) << words;
    EXPECT_EQ(words.find("dock"), std::string::npos) << words;

    // Cancelling stores nothing at all: the key stays unset rather than becoming false. The window
    // keeps its normal flags.
    world.display.answer(0, Answer::cancel);
    EXPECT_FALSE(world.settings.boolean(HVDashboardViewController::kShowDockIconKey).has_value());
    EXPECT_TRUE(world.app->showDockIcon.get());
    EXPECT_FALSE(dashboard.window()->windowFlags().testFlag(Qt::Tool));

    // The second request is the alert at index 1. Confirming it stores false and gives the window
    // the Qt::Tool flag.
    dashboard.toggleShowDockIcon();
    world.display.answer(1, Answer::confirm);
    EXPECT_EQ(world.settings.boolean(HVDashboardViewController::kShowDockIconKey), false);
    EXPECT_FALSE(world.app->showDockIcon.get());
    EXPECT_TRUE(dashboard.window()->windowFlags().testFlag(Qt::Tool));

    // Showing the icon again raises no alert (the count stays at 2), stores true and removes
    // Qt::Tool.
    dashboard.toggleShowDockIcon();
    EXPECT_EQ(world.display.shown.size(), 2u);
    EXPECT_EQ(world.settings.boolean(HVDashboardViewController::kShowDockIconKey), true);
    EXPECT_TRUE(world.app->showDockIcon.get());
    EXPECT_FALSE(dashboard.window()->windowFlags().testFlag(Qt::Tool));
}

TEST_F(DashboardTest, ThePortalOpensOnlyAnHttpsAddress) {
    // The portal address is read when updateAccountSettings runs.
    world.settings.set("HVAccountPortalURL", std::string("https://account.example.org/"));
    dashboard.updateAccountSettings();
    // The file address stored afterwards must never be opened; the only URL opened is the https
    // one read earlier.
    world.settings.set("HVAccountPortalURL", std::string("file:///etc/passwd"));
    dashboard.goToUserProfile();
    ASSERT_EQ(opened->urls.size(), 1u);
    EXPECT_EQ(opened->urls[0], QUrl("https://account.example.org/"));
}

TEST_F(DashboardTest, CheckUpdateThatCannotReachTheServiceSaysSo) {
    // This world is not connected to any service, so the check cannot get an answer and must end
    // in the error alert.
    HVAppVersion same;
    same.version = HVAppVersion::current().version;
    world.app->newAppVersion.set(same); // an earlier answer does not stand in for the service
    dashboard.checkUpdate();
    // The check finishes asynchronously, so the test spins until an alert has been recorded.
    ASSERT_TRUE(hv::testing::spinUntil([&] { return !world.display.shown.empty(); }));
    EXPECT_EQ(world.display.titles(), std::vector<std::string>{"Update Error"});
    EXPECT_EQ(world.display.shown[0].request.message,
              "The service could not be reached. Check your internet connection and try again.");
}

TEST_F(DashboardTest, ANewerVersionShowsOneUpdateSheetThatFollowsTheLatestAnswer) {
    // An answer carrying the installed version is not an update: no sheet appears and no new
    // version is published.
    dashboard.verifyUpdate(published(HVAppVersion::current().version));
    QCoreApplication::processEvents();
    EXPECT_FALSE(dashboard.attachedSheet());
    EXPECT_FALSE(dashboard.newAppVersion());

    // Two newer answers arrive in turn. The second must update the sheet already shown rather than
    // open another.
    for (int step : {1, 2}) {
        dashboard.verifyUpdate(published(newerThanInstalled(step)));
        ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboard.attachedSheet() != nullptr; }));
        QCoreApplication::processEvents();
    }
    auto* sheet = qobject_cast<HVUpdateAlertWindow*>(dashboard.attachedSheet());
    ASSERT_NE(sheet, nullptr);
    // Only one update sheet exists among the dashboard's children after both answers.
    EXPECT_EQ(dashboard.findChildren<HVUpdateAlertWindow*>().size(), 1);
    // A dialog of the window, not a utility window (Qt::Drawer) that a window manager hides while
    // the application is in the background.
    EXPECT_EQ(sheet->windowType(), Qt::Dialog);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The label and the published version follow the later answer, step 2.
    EXPECT_EQ(sheet->newVersionLabel()->text().toStdString(),
              hv::AppIdentity::appName() + " " + newerThanInstalled(2) + " is now available.");
    EXPECT_EQ(world.app->newAppVersion.get()->version, newerThanInstalled(2));
    EXPECT_EQ(world.app->newAppVersion.get()->downloadUrl,
              std::optional<std::string>("https://dl/update.pkg"));

    // Closing the sheet through its own button clears the update-alert flag.
    sheet->findChild<QAbstractButton*>("closeButton")->click();
    EXPECT_FALSE(dashboard.updateAlertShown());
}

// The sheets take their turn with the alerts: the expired sheet asked for while the update sheet is
// up waits for it (and an error alert goes before it), then shows once and remembers when it closed.
TEST_F(DashboardTest, SheetsAndAlertsShowOneAtATime) {
    // A MessageBox shows alerts as real dialogs, so sheets and alerts compete as visible QDialogs
    // instead of being recorded.
    MessageBox messageBox(&dashboard);
    // Puts the world's original display back when the test's scope ends, including on an early
    // return from a failed ASSERT.
    struct Showing {
        hv::HVAlert& alert;
        hv::AlertDisplay& before;
        ~Showing() { alert.setDisplay(&before); }
    } showing{world.alert, world.display};
    world.alert.setDisplay(&messageBox);
    // Collects every top-level QDialog that is currently visible.
    const auto visibleDialogs = [] {
        QList<QDialog*> open;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                open << dialog;
        return open;
    };
    // The update sheet is up before the expired sheet and the error alert are requested.
    dashboard.verifyUpdate(published(newerThanInstalled()));
    ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboard.attachedSheet() != nullptr; }));
    int completions = 0;
    // Both requests are made while the update sheet is showing, so both must wait.
    dashboard.handleSubscriptionExpired([&] { ++completions; });
    dashboard.handleSubscriptionExpired([&] { ++completions; }); // asked twice: shown once
    // The error alert is also queued behind the update sheet.
    world.alert.showAlertForError("User Profile Error",
                                  {hv::ApiError::object(hv::HVError::fromText("down"))});
    // Twenty turns of the event loop give any queued dialog the chance to appear. Only the update
    // sheet may be visible afterwards.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    ASSERT_EQ(visibleDialogs().size(), 1);
    EXPECT_TRUE(qobject_cast<HVUpdateAlertWindow*>(visibleDialogs().front()));

    // Once the update sheet closes, the error alert comes next, ahead of the expired sheet.
    dashboard.closeUpdateAlert();
    HVAlertDialog* alert = nullptr;
    // The predicate also stores the dialog it found, so the next lines can use it.
    ASSERT_TRUE(hv::testing::spinUntil([&] {
        return visibleDialogs().size() == 1 &&
               (alert = qobject_cast<HVAlertDialog*>(visibleDialogs().front()));
    }));
    EXPECT_EQ(alert->title(), "User Profile Error");
    alert->confirmButton()->click();

    // After the alert is confirmed, the expired sheet is the only visible dialog.
    ASSERT_TRUE(hv::testing::spinUntil(
        [&] { return visibleDialogs() == QList<QDialog*>{dashboard.dashboardSubscriptionExpiredWindow()}; }));
    // The show time is recorded only when the sheet closes, not when it appears.
    EXPECT_FALSE(world.settings.date(hv::HVAppManager::kLastExpiredScreenShowTimeKey).has_value());
    dashboard.attachedSheet()->findChild<QAbstractButton*>("closeButton")->click();
    // Two requests, one sheet, one completion call.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(world.settings.date(hv::HVAppManager::kLastExpiredScreenShowTimeKey).has_value());
    // Nothing else is left queued to show afterwards.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(visibleDialogs().isEmpty());
}

// The profile check runs while the window is closed: the sheet saying why the VPN went off waits for
// the window instead of being lost.
TEST_F(DashboardTest, TheExpiredSheetFoundWhileTheWindowIsClosedShowsWhenItOpens) {
    // Hidden before the expiry is reported, as happens when the window is closed.
    dashboard.hide();
    EXPECT_FALSE(dashboard.isOnScreen());
    int completions = 0;
    dashboard.handleSubscriptionExpired([&] { ++completions; });
    QCoreApplication::processEvents();
    // No sheet is attached while the window is hidden.
    EXPECT_EQ(dashboard.attachedSheet(), nullptr);

    dashboard.show();
    EXPECT_TRUE(dashboard.isOnScreen());
    // The pending sheet attaches once the window is shown again.
    ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboard.attachedSheet() != nullptr; }));
    EXPECT_EQ(dashboard.attachedSheet(), dashboard.dashboardSubscriptionExpiredWindow());
    dashboard.attachedSheet()->findChild<QAbstractButton*>("closeButton")->click();
    EXPECT_EQ(completions, 1);

    // Shown once: the window opening again brings no second sheet.
    dashboard.hide();
    dashboard.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboard.attachedSheet(), nullptr);
}

// "is being downloaded" is said by the update link once the updater took the request; with no
// updater to be had, the one dialog says so instead.
TEST_F(DashboardTest, StartingTheUpdateClosesTheSheetAndNeverSaysItDownloadsWhatItCannot) {
    // The test world offers no updater, so pressing Update must close the sheet and end in the
    // unreachable-update alert.
    dashboard.verifyUpdate(published(newerThanInstalled()));
    ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboard.attachedSheet() != nullptr; }));
    QPointer<QDialog> sheet = dashboard.attachedSheet();
    sheet->findChild<QAbstractButton*>("updateButton")->click();
    // The sheet may already be deleted, which nulls the QPointer, or merely hidden; either counts
    // as closed.
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_FALSE(dashboard.updateAlertShown());
    ASSERT_TRUE(hv::testing::spinUntil([&] { return !world.display.shown.empty(); }));
    EXPECT_EQ(world.display.titles(), std::vector<std::string>{"Update Error"});
    EXPECT_EQ(world.display.shown[0].request.message, hv::HVAppUpdateLink::kUnreachableMessage);
}

TEST_F(DashboardTest, RenewingClosesTheExpiredSheetAndExplainsWhere) {
    world.settings.set("HVAccountPortalURL", std::string("https://account.example.org/"));
    int completions = 0;
    dashboard.handleSubscriptionExpired([&] { ++completions; });
    ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboard.attachedSheet() != nullptr; }));
    QPointer<QDialog> sheet = dashboard.attachedSheet();
    sheet->findChild<QAbstractButton*>("renewButton")->click();
    // Renew closes the sheet and calls the completion exactly once.
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_EQ(completions, 1);
    // The message names only the portal's host, taken from the configured https address.
    ASSERT_EQ(world.display.titles(), std::vector<std::string>{"Renew Subscription"});
    EXPECT_EQ(world.display.shown[0].request.message,
              "Renewing your subscription is not currently possible in the application. Please visit "
              "account.example.org to renew your subscription.");
    // The address is a button away, not text to copy.
    EXPECT_EQ(world.display.shown[0].request.titleButton, "Open Website");
    EXPECT_EQ(world.display.shown[0].request.cancelTitleButton, std::optional<std::string>("OK"));
    // Confirming the alert opens the full portal address through openUrl.
    world.display.answer(0, Answer::confirm);
    ASSERT_EQ(opened->urls.size(), 1u);
    EXPECT_EQ(opened->urls[0], QUrl("https://account.example.org/"));
}

// The cancellation e-mail is reached from the account page.
TEST_F(DashboardTest, TheAccountPageWritesTheCancellationToSupport) {
    world.settings.set("HVSupportEmail", std::string("support@example.org"));
    world.settings.set("HVAccountPortalURL", std::string("https://account.example.org/"));
    // The account page is looked up by its object name inside the app settings tab view.
    HVTabView* tabs = dashboard.dashboardAppSettingsView();
    dashboard.goTo(tabs);
    QWidget* page = tabs->findChild<QWidget*>("HVAccountSettings");
    ASSERT_NE(page, nullptr);
    page->findChild<QAbstractButton*>("cancelSubscriptionButton")->click();
    // One draft goes to the configured support address, with that subject, an empty body and no
    // attachment, and no alert is shown.
    ASSERT_EQ(composer->drafts.size(), 1u);
    EXPECT_EQ(composer->drafts[0].to, "support@example.org");
    EXPECT_EQ(composer->drafts[0].subject, "Subscription Cancellation");
    EXPECT_EQ(composer->drafts[0].body, "");
    EXPECT_FALSE(composer->drafts[0].attached);
    EXPECT_TRUE(world.display.shown.empty());
}

TEST_F(DashboardTest, FeedbackThatCannotBeSentStillEndsWithTheThankYou) {
    dashboard.showSubmitFeedbackAlert();
    QPointer<QDialog> sheet = dashboard.attachedSheet();
    ASSERT_TRUE(sheet);
    // Feedback text is typed into the sheet before sending.
    sheet->findChild<QPlainTextEdit*>("submitFeedbackTextBox")->setPlainText("The map is slow");
    sheet->findChild<QAbstractButton*>("sendButton")->click();
    // Sending ends with the "Send Feedback" alert and the sheet closed or deleted.
    ASSERT_TRUE(hv::testing::spinUntil([&] { return !world.display.shown.empty(); }));
    EXPECT_EQ(world.display.titles(), std::vector<std::string>{"Send Feedback"});
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

// Runs the dashboard against the test service so each update check shows up as an appVersion
// request.
class DashboardUpdateCheckTest : public hv::testing::ServiceTestSuite {
protected:
    // Order matters here. Old requests are cleared and the installed version is offered before the
    // world and dashboard exist, so the check the dashboard makes when it loads finds no update.
    // That check is request 1.
    void SetUp() override {
        service_->clearRequests();
        offer(installed);
        world = std::make_unique<AppTestWorld>(
            AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
        dashboard = std::make_unique<HVDashboardViewController>(*world->app,
                                                                testServices(dir.path / "autostart", opened));
        dashboard->resize(1100, 708);
        dashboard->show();
        // The dashboard's own check at load.
        ASSERT_TRUE(hv::testing::spinUntil([&] { return asked() == 1; }));
    }
    void TearDown() override { world->display.shown.clear(); }
    // Sets the version the service will offer through its admin endpoint for this platform's key.
    void offer(const std::string& version) {
        service_->admin("POST", std::string("/admin/apps/") + HVAppVersion::kServiceOsKey,
                        {{"version", version}});
    }
    // Counts the appVersion requests the service has received.
    std::size_t asked() const { return service_->requests("appVersion").size(); }

    // Declared first, so it is already set when SetUp offers it.
    const std::string installed = HVAppVersion::current().version;
    TempDir dir;
    std::shared_ptr<Opened> opened = std::make_shared<Opened>();
    std::unique_ptr<AppTestWorld> world;
    std::unique_ptr<HVDashboardViewController> dashboard;
};

TEST_F(DashboardUpdateCheckTest, EveryPressAsksTheService) {
    // The settings page publishes every answer, the installed version included.
    HVAppVersion same;
    same.version = installed;
    world->app->newAppVersion.set(same);
    // Each press must reach the service, even though a same-version answer is already published.
    // Press 1 makes request 2 and press 2 makes request 3.
    for (std::size_t press = 1; press <= 2; ++press) {
        dashboard->checkUpdate();
        ASSERT_TRUE(hv::testing::spinUntil([&] { return world->display.shown.size() == press; }));
        EXPECT_EQ(asked(), 1 + press);
        EXPECT_EQ(world->display.shown.back().request.title, "You are using the latest version");
        EXPECT_EQ(world->display.shown.back().request.message, "App Version " + installed);
        // Dismisses this press's alert so the next press starts clean.
        world->display.answer(press - 1, Answer::confirm);
    }

    // The service offers a newer version now: the same press finds it.
    offer(newerThanInstalled());
    // Request 4 finds the newer version. It shows the update sheet instead of an alert, so the
    // alert count stays at 2.
    dashboard->checkUpdate();
    ASSERT_TRUE(hv::testing::spinUntil([&] { return dashboard->attachedSheet() != nullptr; }));
    EXPECT_EQ(asked(), 4u);
    EXPECT_EQ(world->display.shown.size(), 2u);
    EXPECT_EQ(world->app->newAppVersion.get()->version, newerThanInstalled());
}

class DashboardLogoutTest : public hv::testing::ServiceTestSuite {
protected:
    // Signs in against the test service and waits for the app state. It then spins until the
    // root's current view controller is the dashboard. The fixture only reads that pointer from
    // root; it does not delete it.
    void signIn() {
        world = std::make_unique<AppTestWorld>(
            AppTestWorld::Options().against(service_.get()).signedIn("ada@example.org"));
        root = std::make_unique<ViewController>(*world->app);
        root->resize(1100, 708);
        root->show();
        world->start();
        ASSERT_TRUE(world->waitForState(HVAuthenticationViewState::app));
        ASSERT_TRUE(hv::testing::spinUntil([&] {
            dashboard = dynamic_cast<HVDashboardViewController*>(root->currentViewController());
            return dashboard != nullptr;
        }));
    }
    // Signing out means the login state and login screen are reached, the auth token and private
    // key are gone from secrets, and the public key is gone from settings.
    void expectSignedOut() {
        ASSERT_TRUE(world->waitForState(HVAuthenticationViewState::login));
        ASSERT_TRUE(hv::testing::spinUntil(
            [&] { return dynamic_cast<HVLoginViewController*>(root->currentViewController()) != nullptr; }));
        EXPECT_FALSE(world->secrets.get(hv::HVConfig::kAuthTokenKey).has_value());
        EXPECT_FALSE(world->secrets.get(hv::HVKeyManager::privateKeyKey).has_value());
        EXPECT_FALSE(world->settings.text(hv::HVKeyManager::publicKeyKey).has_value());
    }

    std::unique_ptr<AppTestWorld> world;
    std::unique_ptr<ViewController> root;
    HVDashboardViewController* dashboard = nullptr;
};

TEST_F(DashboardLogoutTest, ConfirmingWhileDisconnectedSignsOutAtOnce) {
    signIn();
    // Signs out from a page other than the main view.
    dashboard->goToVirtualRegions();
    dashboard->logoutUser();
    QPointer<QDialog> sheet = dashboard->attachedSheet();
    ASSERT_TRUE(sheet);
    sheet->findChild<HVRoundRectButton*>("dashboardLogoutAlertYesButton")->click();
    expectSignedOut();
    EXPECT_TRUE(hv::testing::spinUntil([&] { return !sheet || !sheet->isVisible(); }));
    // With the tunnel already off, signing out raises no alert.
    EXPECT_TRUE(world->display.shown.empty());
}

TEST_F(DashboardLogoutTest, ConfirmingWhileConnectedDisconnectsFirst) {
    signIn();
    // An active tunnel makes the confirmation disconnect first.
    world->setStatus(TunnelStatus::active);
    dashboard->logoutUser();
    QPointer<QDialog> sheet = dashboard->attachedSheet();
    ASSERT_TRUE(sheet);
    auto* yes = sheet->findChild<HVRoundRectButton*>("dashboardLogoutAlertYesButton");
    auto* no = sheet->findChild<HVRoundRectButton*>("dashboardLogoutAlertNoButton");
    // After Yes, the sheet stays open with a disconnecting message. Both buttons are disabled and
    // the state is still app until the tunnel is down.
    yes->click();
    EXPECT_EQ(sheet->findChild<QLabel*>("dashboardLogoutAlertTextField")->text(),
              "Disconnecting VPN...\nYou will be logged out after");
    EXPECT_FALSE(yes->isButtonEnabled());
    EXPECT_FALSE(no->isButtonEnabled());
    EXPECT_EQ(world->app->userAuthViewState.get(), HVAuthenticationViewState::app);
    EXPECT_TRUE(sheet->isVisible());

    // The teardown answers; only then does the sign-out go ahead.
    ASSERT_TRUE(hv::testing::spinUntil([&] {
        world->answerHelper();
        return world->status() == TunnelStatus::inactive;
    }));
    expectSignedOut();
}

// The dashboard in the application's window, shown at `size`.
struct DashboardWindow {
    // The dashboard's initializer uses world and dir, which are declared above it and so already
    // built. root is also built before the body runs and is handed the dashboard. The scroller is
    // looked up by name only after events have been processed.
    explicit DashboardWindow(QSize size)
        : dashboard(new HVDashboardViewController(
              *world.app, testServices(dir.path / "autostart", std::make_shared<Opened>()))) {
        root.updateViewController(dashboard);
        root.resize(size);
        root.show();
        QCoreApplication::processEvents();
        scroller = root.findChild<QScrollArea*>("screenScroller");
    }
    AppTestWorld world;
    TempDir dir;
    ViewController root{*world.app, HVScreens{}};
    HVDashboardViewController* dashboard;
    QScrollArea* scroller = nullptr;
};

// A window of the designed size, 150% on a 1366x768 laptop (about 910x466 of Qt's pixels left to the
// window), 200% on it (about 683x340) and a 1024x600 netbook at 100% (about 1024x520). Every page fits
// the window's width: beside the control panel where both fit whole, the panel's height too; below it
// otherwise, rather than a panel whose account lies below the fold beside the page. Only the height
// scrolls, and it reaches the account at the foot of the panel.
TEST(DashboardInTheWindow, EveryPageFitsALaptopsWidthAtLargeScales) {
    // `below` is whether the page is expected to be stacked under the control panel at that window
    // size.
    struct Case {
        QSize window;
        bool below;
    };
    for (const Case& c : {Case{{1019, 708}, false}, Case{{910, 466}, true}, Case{{683, 340}, true},
                          Case{{1024, 520}, true}}) {
        SCOPED_TRACE(std::to_string(c.window.width()) + "x" + std::to_string(c.window.height()));
        // Opened at the designed size, then made smaller, as a window moved to a smaller screen is.
        DashboardWindow window({1019, 708});
        window.root.resize(c.window);
        auto* dashboard = window.dashboard;
        auto* scroller = window.scroller;
        ASSERT_NE(scroller, nullptr);
        // After layout, the view has no horizontal scrollbar and is stacked as expected. Side by
        // side, the panel keeps its designed width. Both the current page and the panel must lie
        // within the viewport's left and right edges.
        auto expectFitsAcross = [&](const std::string& what) {
            SCOPED_TRACE(what);
            QCoreApplication::processEvents();
            EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
            EXPECT_EQ(dashboard->isStacked(), c.below);
            if (!c.below) {
                EXPECT_EQ(dashboard->controlPanel()->width(), HVDashboardViewController::kControlPanelWidth);
            }
            for (QWidget* part : {dashboard->currentPage(), dashboard->controlPanel()}) {
                ASSERT_NE(part, nullptr);
                // The widget's origin is mapped into the viewport's coordinates so its edges can
                // be compared with the viewport's rect.
                const QRect inView(part->mapTo(scroller->viewport(), QPoint(0, 0)), part->size());
                EXPECT_GE(inView.left(), 0);
                EXPECT_LE(inView.right(), scroller->viewport()->rect().right());
            }
        };

        using Accessor = QWidget* (HVDashboardViewController::*)();
        const std::vector<std::pair<const char*, Accessor>> pages = {
            {"protection", &HVDashboardViewController::dashboardVPNProtectionView},
            {"locations", &HVDashboardViewController::dashboardLocationView},
            {"VPN Plus", &HVDashboardViewController::vpnPlusView},
            {"default port", &HVDashboardViewController::dashboardDefaultPortView},
            {"WireGuard key", &HVDashboardViewController::dashboardRegenerateKeyView},
            {"auto-connect", &HVDashboardViewController::autoConnectSettingsView}};
        for (const auto& [name, accessor] : pages) {
            dashboard->goTo((dashboard->*accessor)());
            expectFitsAcross(name);
        }
        // Every segment of both tab views is chosen in turn, and each one must fit across.
        for (HVTabView* tabs :
             {dashboard->dashboardSecureVPNSettings(), dashboard->dashboardAppSettingsView()}) {
            dashboard->goTo(tabs);
            for (int segment = 0; segment < tabs->segmentView()->segments().size(); ++segment) {
                tabs->segmentView()->choose(segment);
                expectFitsAcross((tabs->segmentView()->segments().at(segment)).toStdString());
            }
        }

        dashboard->goToDashboardView();
        QCoreApplication::processEvents();
        // The account view at the foot of the panel must fit whole in the viewport once it is
        // scrolled to with zero margins.
        auto* account = dashboard->findChild<QWidget*>("vpnQuickActionView");
        ASSERT_NE(account, nullptr);
        scroller->ensureWidgetVisible(account, 0, 0);
        QCoreApplication::processEvents();
        const QRect accountInView(account->mapTo(scroller->viewport(), QPoint(0, 0)), account->size());
        EXPECT_TRUE(scroller->viewport()->rect().contains(accountInView));
    }
}

// Below the panel a page the user opens would start out of sight, under the panel's height: it is
// scrolled into view, and closing it brings back the connect button at the top.
TEST(DashboardInTheWindow, BelowThePanelAnOpenedPageComesIntoSight) {
    // 683x340 is one of the sizes at which the page sits below the panel.
    DashboardWindow window({683, 340});
    auto* dashboard = window.dashboard;
    auto* scroller = window.scroller;
    ASSERT_TRUE(dashboard->isStacked());
    ASSERT_NE(scroller, nullptr);
    // True when the widget's top edge falls inside the viewport's visible height.
    auto topInView = [&](QWidget* widget) {
        const int top = widget->mapTo(scroller->viewport(), QPoint(0, 0)).y();
        return top >= 0 && top < scroller->viewport()->height();
    };

    // The settings button opens the app settings tab view, which must then scroll into sight.
    dashboard->findChild<QPushButton*>("settingsButton")->click();
    HVTabView* settings = dashboard->appSettingsView();
    ASSERT_EQ(dashboard->currentPage(), settings);
    EXPECT_TRUE(hv::testing::spinUntil([&] { return topInView(settings); }));

    dashboard->goToDashboardView();
    // Going back scrolls the view to the top, so the connection animation is visible again.
    EXPECT_TRUE(hv::testing::spinUntil([&] { return scroller->verticalScrollBar()->value() == 0; }));
    EXPECT_TRUE(topInView(dashboard->findChild<QWidget*>("connectionAnimationView")));

    // Given the room again, the page goes back beside the panel.
    window.root.resize(1019, 708);
    EXPECT_TRUE(hv::testing::spinUntil([&] { return !dashboard->isStacked(); }));
    QCoreApplication::processEvents();
    // Side by side again, the panel is back at its designed width.
    EXPECT_EQ(dashboard->controlPanel()->width(), HVDashboardViewController::kControlPanelWidth);
}

} // namespace
