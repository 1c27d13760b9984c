// The settings pages against the coordinator built on fakes (AppTestWorld), offscreen.

#include "AppTestWorld.h"
#include "WidgetInput.h"
#include "platform/WifiScannerFake.h"
#include "ui/kit/HVFocus.h"
#include "ui/settings/HVAdvancedSettings.h"
#include "ui/settings/HVAutoConnectView.h"
#include "ui/settings/HVDefaultPortView.h"
#include "ui/settings/HVRegenerateKeyView.h"
#include "ui/settings/HVSettingsNavigation.h"
#include "ui/settings/HVVPNPlusView.h"
#include "ui/settings/HVVpnAdvancedSettings.h"
#include "ui/settings/HVVpnSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace hv::ui {
namespace {

using hv::testing::AppTestWorld;
using hv::testing::spinUntil;
using Answer = AlertDisplay::Answer;

// The dashboard as the pages see it: records where they go.
class RecordingNavigation final : public HVSettingsNavigation {
public:
    void goTo(QWidget* page) override { shown.push_back(page); }
    QWidget* dashboardRegenerateKeyView() override { return &keyPage; }
    QWidget* dashboardDefaultPortView() override { return &portPage; }
    QWidget* autoConnectSettingsView() override { return &autoConnectPage; }
    QWidget* dashboardSecureVPNSettings() override { return &tabs; }
    QWidget* vpnPlusView() override { return &vpnPlusPage; }
    void backToSecureUserSettings() override { ++backs; }
    void checkUpdate() override { actions.push_back("checkUpdate"); }
    void showSubmitFeedbackAlert() override { actions.push_back("feedback"); }
    void logoutUser() override { actions.push_back("logout"); }
    void toggleOpenAtLogin() override { actions.push_back("openAtLogin"); }
    void toggleShowDockIcon() override { actions.push_back("dockIcon"); }
    void showProgressView() override { ++progressShown; }
    void hideProgressView() override { ++progressHidden; }

    QWidget keyPage, portPage, autoConnectPage, tabs, vpnPlusPage;
    std::vector<QWidget*> shown;
    std::vector<std::string> actions;
    int backs = 0, progressShown = 0, progressHidden = 0;
};

template <typename T> T* child(QWidget& page, const char* name) {
    auto* found = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

bool toggleShowsOn(QWidget& page, const char* name) {
    return child<QAbstractButton>(page, name)->isChecked();
}

bool checked(QWidget& page, const char* image) {
    return child<QLabel>(page, image)->property("checked").toBool();
}

HVUserData profileWithVpnPlus(bool available) {
    HVUserData data;
    data.account = HVAccount{};
    data.account->usage.vpnPlus.available = available;
    return data;
}

TEST(VpnAdvancedSettingsTest, TogglesWriteTheirKeysAndImages) {
    AppTestWorld world;
    RecordingNavigation nav;
    HVVpnAdvancedSettings page(*world.app, &nav);
    world.settings.set(HVVpnAdvancedSettings::kKeepAliveKey, true);
    page.initializeView();
    EXPECT_TRUE(toggleShowsOn(page, "keepAliveOnSleepButon"));
    EXPECT_FALSE(toggleShowsOn(page, "showStateSelectionButton"));
    EXPECT_TRUE(child<QWidget>(page, "autoConnectBox")->isHidden());

    // Keep-alive flips the page's own value, not a fresh read of the key.
    world.settings.set(HVVpnAdvancedSettings::kKeepAliveKey, false);
    child<QAbstractButton>(page, "keepAliveOnSleepButon")->click();
    EXPECT_EQ(world.settings.boolean(HVVpnAdvancedSettings::kKeepAliveKey), false);
    EXPECT_FALSE(toggleShowsOn(page, "keepAliveOnSleepButon"));
    // The switch adds a keep-alive interval (25 s) to the next tunnel; a sleeping computer sends
    // nothing, so its words promise nothing about sleep.
    for (const QString& text :
         {child<QLabel>(page, "keepAliveLabel")->text(), child<QLabel>(page, "keepAliveHint")->text(),
          child<QWidget>(page, "keepAliveOnSleepButon")->accessibleName()})
        EXPECT_FALSE(text.contains("sleep", Qt::CaseInsensitive)) << text.toStdString();
    const QString hint = child<QLabel>(page, "keepAliveHint")->text();
    EXPECT_TRUE(hint.contains("every 25 seconds") && hint.contains("next connection")) << hint.toStdString();

    // State selection is published first, then stored.
    std::optional<bool> storedWhenPublished;
    auto subscription = world.app->serverManager().isStateSelectionPublisher.subscribe(nullptr, [&](bool) {
        storedWhenPublished = world.settings.boolean("com.halvern.macos.stateSelection");
    });
    storedWhenPublished.reset();
    child<QAbstractButton>(page, "showStateSelectionButton")->click();
    EXPECT_EQ(storedWhenPublished, std::nullopt);
    EXPECT_EQ(world.settings.boolean("com.halvern.macos.stateSelection"), true);
    EXPECT_TRUE(toggleShowsOn(page, "showStateSelectionButton"));

    child<QAbstractButton>(page, "defaultPortButton")->click();
    child<QAbstractButton>(page, "regenerateKeyButton")->click();
    EXPECT_EQ(nav.shown, (std::vector<QWidget*>{&nav.portPage, &nav.keyPage}));
}

// The "›" of a row that opens a page sits at the row's right edge (like the location button's), not
// right after its words; a press on it is a press on the row.
TEST(SettingsRowsTest, TheChevronSitsAtTheRowsRightEdge) {
    AppTestWorld world;
    RecordingNavigation nav;
    HVVpnAdvancedSettings page(*world.app, &nav);
    page.initializeView();
    page.resize(520, 708);
    page.show();
    QCoreApplication::processEvents();
    for (const char* name : {"regenerateKeyButton", "defaultPortButton"}) {
        SCOPED_TRACE(name);
        auto* row = child<QAbstractButton>(page, name);
        EXPECT_FALSE(row->text().contains(QChar(0x203A))) << row->text().toStdString();
        auto* chevron = row->findChild<QLabel*>("chevronLabel");
        ASSERT_NE(chevron, nullptr);
        EXPECT_TRUE(chevron->isVisible());
        EXPECT_GE(chevron->geometry().right(), row->width() - 4);
        EXPECT_GT(chevron->x(), row->fontMetrics().horizontalAdvance(row->text()) + 40);
    }
    auto* keyRow = child<QAbstractButton>(page, "regenerateKeyButton");
    QWidget* chevron = keyRow->findChild<QLabel*>("chevronLabel");
    hv::test::clickAt(chevron, chevron->rect().center());
    EXPECT_EQ(nav.shown, std::vector<QWidget*>{&nav.keyPage});
}

TEST(VpnSettingsTest, UpgradeBoxUntilTheProfileHasVpnPlus) {
    AppTestWorld world;
    RecordingNavigation nav;
    HVVpnSettings page(*world.app, &nav);
    page.initializeView();
    page.show();
    EXPECT_TRUE(child<QWidget>(page, "upgradeToVpnPlusView")->isVisible());
    EXPECT_FALSE(child<QWidget>(page, "vpnPlusSettingsView")->isVisible());

    world.app->userProfileManager().profileData.set(profileWithVpnPlus(false));
    EXPECT_TRUE(child<QWidget>(page, "upgradeToVpnPlusView")->isVisible());
    // A later refresh that brings VPN Plus switches the boxes without reopening the page.
    world.app->userProfileManager().profileData.set(profileWithVpnPlus(true));
    EXPECT_FALSE(child<QWidget>(page, "upgradeToVpnPlusView")->isVisible());
    EXPECT_TRUE(child<QWidget>(page, "vpnPlusSettingsView")->isVisible());

    child<QAbstractButton>(page, "vpnPlusButton")->click();
    EXPECT_EQ(nav.shown, std::vector<QWidget*>{&nav.vpnPlusPage});
    child<QAbstractButton>(page, "upgradeButton")->click();
    ASSERT_EQ(world.display.titles(), std::vector<std::string>{"Upgrade Subscription"});
    EXPECT_NE(world.display.shown[0].request.message.find(" to renew your subscription."), std::string::npos);
}

// The tunnel carries ::/0 and the machine's IPv6 is left alone: the page must not say it is switched off.
TEST(VpnSettingsTest, TheIPv6CardSaysWhatHappensToIPv6) {
    AppTestWorld world;
    HVVpnSettings page(*world.app, nullptr);
    const QString text = child<QLabel>(page, "ipV6Text")->text();
    EXPECT_TRUE(text.contains("goes through the tunnel")) << text.toStdString();
    EXPECT_FALSE(text.contains("turned off")) << text.toStdString();
}

TEST(AdvancedSettingsTest, VersionLabelComparesDottedNumbersAndAlwaysPublishes) {
    AppTestWorld world;
    RecordingNavigation nav;
    HVAdvancedSettings page(*world.app, &nav);
    page.initializeView();
    const auto installed = HVAppVersion::current().version;
    auto* label = child<QLabel>(page, "availableVersionLabel");
    auto* button = child<QAbstractButton>(page, "checkUpdateButton");
    struct Case {
        std::string offered;
        bool newer;
    };
    // The installed build is the project's version (1.0.0): 1.10.0 is newer than 1.9.0 would be.
    for (const Case& c : {Case{installed, false}, Case{"1.0.1", true}, Case{"0.9.9", false},
                          Case{"1.10.0", true}, Case{"10.0.0", true}}) {
        world.app->newAppVersion.set(std::nullopt);
        page.verifyUpdate(AppVersionQuery::Data(AppVersionQuery::Data::App(
            "id", "Halvern", c.offered, "abc", "https://example.org/h.pkg", std::nullopt)));
        ASSERT_TRUE(world.app->newAppVersion.get()) << c.offered;
        EXPECT_EQ(world.app->newAppVersion.get()->version, c.offered);
        EXPECT_EQ(world.app->newAppVersion.get()->downloadUrl, "https://example.org/h.pkg");
        EXPECT_EQ(label->text().toStdString(), c.newer
                                                   ? "A new version of Halvern is available: " + c.offered
                                                   : std::string("You have the latest version of Halvern"))
            << c.offered;
        // A newer version is offered from the page's button, which takes the update check's road.
        EXPECT_EQ(button->text().toStdString(), c.newer ? "Update to " + c.offered : "Check for updates");
        EXPECT_EQ(button->accessibleName(), button->text());
    }
    button->click();
    EXPECT_EQ(nav.actions, std::vector<std::string>{"checkUpdate"});
    nav.actions.clear();
    page.verifyUpdate(std::nullopt);
    EXPECT_EQ(label->text(), QStringLiteral("You have the latest version of Halvern"));
    EXPECT_EQ(button->text(), QStringLiteral("Check for updates"));

    // The toggles are the dashboard's; the buttons follow the published values.
    child<QAbstractButton>(page, "openAtLoginButton")->click();
    child<QAbstractButton>(page, "showDockIconButton")->click();
    child<QAbstractButton>(page, "logoutButton")->click();
    EXPECT_EQ(nav.actions, (std::vector<std::string>{"openAtLogin", "dockIcon", "logout"}));
    world.app->openAtLogin.set(true);
    world.app->showDockIcon.set(false);
    EXPECT_TRUE(toggleShowsOn(page, "openAtLoginButton"));
    EXPECT_FALSE(toggleShowsOn(page, "showDockIconButton"));
}

class AutoConnectTest : public ::testing::Test {
protected:
    AutoConnectTest() { world.settings.set("HVVPNAutoConnectWifiList", std::vector<std::string>{"Home"}); }

    std::unique_ptr<HVAutoConnectView> makePage(std::shared_ptr<WifiScanner> scanner) {
        auto page = std::make_unique<HVAutoConnectView>(*world.app, &nav, std::move(scanner));
        page->initializeView();
        return page;
    }
    static WifiScanner::ScanResult scanOf(std::vector<std::optional<std::string>> names) {
        std::vector<WifiScanner::Network> networks;
        for (auto& n : names)
            networks.push_back({n});
        return {networks, {}};
    }
    // The texts the table's rows show, in order ("" for an empty row).
    static std::vector<std::string> rows(HVAutoConnectView& page) {
        std::vector<std::string> shown;
        auto* table = page.wifiListTable();
        for (int r = 0; r < table->rowCount(); ++r) {
            auto* cell = table->cellWidget(r, 0);
            if (!cell) {
                shown.push_back("");
            } else if (auto* ignored = qobject_cast<HVIgnoredWifiListView*>(cell)) {
                shown.push_back("ignored:" + ignored->wifiSsidLabel()->text().toStdString());
            } else {
                shown.push_back(
                    static_cast<HVAvailableNetworkView*>(cell)->addNetworkButton()->text().toStdString());
            }
        }
        return shown;
    }

    AppTestWorld world;
    RecordingNavigation nav;
};

TEST_F(AutoConnectTest, OptionsStoreTheirRawValueAndUnknownTextsReadAsOff) {
    struct Case {
        std::optional<std::string> stored;
        const char* checkedImage;
    };
    for (const Case& c :
         {Case{std::nullopt, "onOffImage"}, Case{"always", "onAlwaysImage"}, Case{"wireless", "onWifiImage"},
          Case{"untrusted", "onUntrustedImage"}, Case{"sometimes", "onOffImage"}}) {
        if (c.stored)
            world.settings.set("HVVPNAutoConnect", *c.stored);
        else
            world.settings.remove("HVVPNAutoConnect");
        auto page = makePage(nullptr);
        for (const char* image : {"onOffImage", "onAlwaysImage", "onWifiImage", "onUntrustedImage"})
            EXPECT_EQ(checked(*page, image), std::string(image) == c.checkedImage)
                << c.stored.value_or("-") << image;
    }

    auto page = makePage(nullptr);
    child<QAbstractButton>(*page, "wirelessButton")->click();
    EXPECT_EQ(world.settings.text("HVVPNAutoConnect"), "wireless");
    EXPECT_TRUE(checked(*page, "onWifiImage"));
    EXPECT_FALSE(checked(*page, "onUntrustedImage"));
    // A container without a known option removes the key, which reads as off.
    child<QWidget>(*page, "alwaysOption")->setProperty("identifier", "later");
    child<QAbstractButton>(*page, "alwaysButton")->click();
    EXPECT_FALSE(world.settings.contains("HVVPNAutoConnect"));
    EXPECT_TRUE(checked(*page, "onOffImage"));
    EXPECT_FALSE(checked(*page, "onWifiImage"));
}

TEST_F(AutoConnectTest, TableMergesIgnoredAndScannedNetworksIntoFiveRows) {
    auto scanner = std::make_shared<WifiScannerFake>();
    scanner->script(scanOf({"Cafe", "Cafe", std::nullopt, "Office", "", "Library", "Airport", "Station"}));
    auto page = makePage(scanner);
    ASSERT_TRUE(spinUntil([&] { return page->allWiFiList().size() > 1; }));
    const auto shown = rows(*page);
    ASSERT_EQ(shown.size(), 5u);
    // The five rows are all in sight, without a scroll bar.
    auto* table = page->wifiListTable();
    EXPECT_LE(table->rowViewportPosition(4) + table->rowHeight(4), table->viewport()->height());
    // The ignored network comes first even out of range; a duplicate is one row; five rows at most.
    EXPECT_EQ(shown[0], "ignored:Home");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), " Add \"Cafe\""), 1);
    // A network without a name cannot be matched by name: it gets no row at all.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), " Add \"\""), 0);
    EXPECT_EQ(page->allWiFiList().size(), 6u); // Home, Cafe, Office, Library, Airport, Station

    // Ignoring a network makes its row an ignored row at once (after the queued hand-off); an empty
    // name is never added.
    page->didIgnore({"Cafe", ""}, true);
    page->didIgnore({""}, true);
    ASSERT_TRUE(spinUntil([&] { return page->ignoredWifiList().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->ignoredWifiList(), (std::vector<std::string>{"Home", "Cafe"}));
    EXPECT_EQ(world.settings.textList("HVVPNAutoConnectWifiList"), page->ignoredWifiList());
    const auto after = rows(*page);
    // Both ignored networks lead; the order within the two groups is not defined.
    EXPECT_TRUE(after[0].rfind("ignored:", 0) == 0 && after[1].rfind("ignored:", 0) == 0);

    // Taking it off again leaves it as an Add row until the next scan.
    page->didIgnore({"Cafe"}, false);
    ASSERT_TRUE(spinUntil([&] { return page->ignoredWifiList().size() == 1; }));
    const auto removed = rows(*page);
    EXPECT_EQ(std::count(removed.begin(), removed.end(), "ignored:Cafe"), 0);
    EXPECT_EQ(std::count(removed.begin(), removed.end(), " Add \"Cafe\""), 1);
}

TEST_F(AutoConnectTest, RescansTwentySecondsAfterEachResultWhileThePageExists) {
    auto scanner = std::make_shared<WifiScannerFake>();
    for (int i = 0; i < 4; ++i)
        scanner->script(scanOf({"Net" + std::to_string(i)}));
    auto page = makePage(scanner);
    ASSERT_TRUE(spinUntil([&] { return page->allWiFiList().size() == 2; }));
    world.scheduler->advance(std::chrono::seconds(19));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->allWiFiList().size(), 2u);
    EXPECT_TRUE(std::count(page->allWiFiList().begin(), page->allWiFiList().end(),
                           std::optional<std::string>("Net0")));
    world.scheduler->advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] {
        return std::count(page->allWiFiList().begin(), page->allWiFiList().end(),
                          std::optional<std::string>("Net1"));
    }));

    // A page that is gone scans no more: its timer and its scanner go with it.
    page.reset();
    world.scheduler->advance(std::chrono::seconds(60));
    QCoreApplication::processEvents();
    auto second = makePage(scanner);
    ASSERT_TRUE(spinUntil([&] {
        return std::count(second->allWiFiList().begin(), second->allWiFiList().end(),
                          std::optional<std::string>("Net2"));
    }));
}

TEST(VpnPlusTest, ChangeWhileConnectedAsksAndReconnects) {
    AppTestWorld world;
    RecordingNavigation nav;
    world.settings.set("HVVPNPlusSettings", "ads");

    // Disconnected: stored at once.
    {
        HVVPNPlusView page(*world.app, &nav);
        EXPECT_TRUE(checked(page, "blockAdsImage"));
        child<QAbstractButton>(page, "malwareButton")->click();
        EXPECT_EQ(world.settings.text("HVVPNPlusSettings"), "malware");
        EXPECT_TRUE(world.display.shown.empty());
    }

    HVVPNPlusView page(*world.app, &nav);
    world.setStatus(TunnelStatus::active);
    // Cancel: the check goes back and nothing is stored.
    child<QAbstractButton>(page, "bothButton")->click();
    ASSERT_EQ(world.display.titles(), std::vector<std::string>{"VPN Reconnect Required"});
    EXPECT_EQ(world.settings.text("HVVPNPlusSettings"), "malware");
    world.display.answer(0, Answer::cancel);
    EXPECT_TRUE(checked(page, "BlockMalwareImage"));
    EXPECT_FALSE(checked(page, "BlockAdsMalwareImage"));
    EXPECT_EQ(world.settings.text("HVVPNPlusSettings"), "malware");

    // Reconnect: the tunnel goes down for the reconnect and the new tier is stored.
    child<QAbstractButton>(page, "bothButton")->click();
    ASSERT_EQ(world.display.shown.size(), 2u);
    world.display.answer(1, Answer::confirm);
    EXPECT_EQ(world.settings.text("HVVPNPlusSettings"), "both");
    EXPECT_TRUE(checked(page, "BlockAdsMalwareImage"));
    EXPECT_NE(world.status(), TunnelStatus::active);
}

// The options of a card are one group to the keyboard, as radio buttons are: Tab enters it at the
// chosen option (not at the first one), an arrow key moves to the next option and chooses it, and the
// next Tab leaves the group.
TEST(VpnPlusTest, TheKeyboardEntersTheOptionsAtTheChosenOne) {
    AppTestWorld world;
    RecordingNavigation nav;
    world.settings.set("HVVPNPlusSettings", "malware");
    HVVPNPlusView page(*world.app, &nav);
    page.show();
    const auto focus = [&] { return page.focusWidget() ? page.focusWidget()->objectName() : QString(); };
    const auto press = [&](int key, const QString& text = {}) {
        ASSERT_TRUE(page.focusWidget());
        test::pressKey(page.focusWidget(), key, text);
    };
    const auto tabFromBack = [&] {
        child<QWidget>(page, "backButton")->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Tab);
    };

    tabFromBack();
    EXPECT_EQ(focus(), "malwareButton");
    press(Qt::Key_Up);
    EXPECT_EQ(focus(), "bothButton");
    EXPECT_EQ(world.settings.text("HVVPNPlusSettings"), "both");
    EXPECT_TRUE(checked(page, "BlockAdsMalwareImage"));
    EXPECT_FALSE(checked(page, "BlockMalwareImage"));
    // The focused option shows the ring: it is the one Tab reaches now.
    EXPECT_TRUE(child<QWidget>(page, "bothButton")->focusPolicy() & Qt::TabFocus);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(focus(), "offButton");
    EXPECT_EQ(world.settings.text("HVVPNPlusSettings"), "off");
    press(Qt::Key_Down); // the last option: the arrow stays
    EXPECT_EQ(focus(), "offButton");
    press(Qt::Key_Up);
    EXPECT_EQ(world.settings.text("HVVPNPlusSettings"), "malware");
    press(Qt::Key_Up);
    press(Qt::Key_Tab);
    const QStringList options{"adsButton", "bothButton", "malwareButton", "offButton"};
    EXPECT_FALSE(options.contains(focus())) << focus().toStdString();

    tabFromBack();
    EXPECT_EQ(focus(), "bothButton");
}

TEST(RegenerateKeyTest, RefusedUnlessDisconnectedAndShowsTheResult) {
    AppTestWorld world;
    RecordingNavigation nav;
    HVRegenerateKeyView page(*world.app, &nav);
    EXPECT_EQ(child<QLabel>(page, "publicKeyValueLabel")->text(), QStringLiteral("xTIBA5rboUvnH4htodj..."));
    EXPECT_TRUE(child<QLabel>(page, "publicKeyStatusLabel")->isHidden());
    child<QAbstractButton>(page, "copyKeyButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(AppTestWorld::clientPublicKey));

    for (auto status : {TunnelStatus::active, TunnelStatus::activating}) {
        world.setStatus(status);
        child<QAbstractButton>(page, "regenerateKeyButton")->click();
    }
    // Error alerts reach the display through the main thread's queue.
    ASSERT_TRUE(spinUntil([&] { return !world.display.shown.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(world.display.titles(), (std::vector<std::string>{"VPN Connected Error"}));
    EXPECT_EQ(nav.progressShown, 0);
    EXPECT_TRUE(world.helper->calls.empty());

    world.setStatus(TunnelStatus::inactive);
    const std::string privateKey = "cFfW5yqb8Z6o4xXvD3kTz9nL1pQ2rS3tU4vW5xY6zA0=";
    const std::string publicKey = "Zm9vYmFyYmF6cXV4cXV1eGNvcmdlZ3JhdWx0Z2FycD0=";
    child<QAbstractButton>(page, "regenerateKeyButton")->click();
    EXPECT_EQ(nav.progressShown, 1);
    ASSERT_EQ(world.helper->pendingTasks(), std::vector<std::string>{"genkey"});
    world.helper->answer("{\"privateKey\":\"" + privateKey + "\",\"publicKey\":\"" + publicKey + "\"}");
    ASSERT_TRUE(spinUntil([&] { return nav.progressHidden == 1; }));
    EXPECT_EQ(child<QLabel>(page, "publicKeyStatusLabel")->text(), QStringLiteral("The key is valid"));
    EXPECT_EQ(child<QLabel>(page, "publicKeyValueLabel")->text().toStdString(),
              publicKey.substr(0, 19) + "...");

    // A failed run keeps the old keys and says so.
    child<QAbstractButton>(page, "verifyKeyButton")->click();
    world.helper->answer("not json");
    ASSERT_TRUE(spinUntil([&] { return nav.progressHidden == 2; }));
    EXPECT_EQ(child<QLabel>(page, "publicKeyStatusLabel")->text(), QStringLiteral("The key is invalid"));
    ASSERT_TRUE(spinUntil([&] { return world.display.titles().back() == "Key Generation Error"; }));
    EXPECT_EQ(world.app->keyManager().getPublicKey(), publicKey);
}

TEST(RegenerateKeyTest, WithoutAKeyThereIsNoAgeAndNothingToCopyOrVerify) {
    AppTestWorld world(AppTestWorld::Options().withoutKeys());
    RecordingNavigation nav;
    HVRegenerateKeyView page(*world.app, &nav);
    page.show();
    EXPECT_EQ(child<QLabel>(page, "publicKeyValueLabel")->text(), QStringLiteral("No public key..."));
    EXPECT_FALSE(child<QLabel>(page, "publicKeyAgeLabel")->isVisible());
    EXPECT_FALSE(child<QAbstractButton>(page, "copyKeyButton")->isEnabled());
    EXPECT_FALSE(child<QAbstractButton>(page, "verifyKeyButton")->isEnabled());

    // A key made here brings them back.
    child<QAbstractButton>(page, "regenerateKeyButton")->click();
    world.helper->answer(std::string("{\"privateKey\":\"") + AppTestWorld::clientPrivateKey +
                         "\",\"publicKey\":\"" + AppTestWorld::clientPublicKey + "\"}");
    ASSERT_TRUE(spinUntil([&] { return nav.progressHidden == 1; }));
    EXPECT_TRUE(child<QLabel>(page, "publicKeyAgeLabel")->isVisible());
    EXPECT_TRUE(child<QLabel>(page, "publicKeyAgeLabel")->text().startsWith("Generated "));
    EXPECT_TRUE(child<QAbstractButton>(page, "copyKeyButton")->isEnabled());
    EXPECT_TRUE(child<QAbstractButton>(page, "verifyKeyButton")->isEnabled());
}

// Pixels of the accent that marks what can be pressed (a filled button's fill, a secondary one's edge
// and text).
int accentPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QColor accent(0x4c, 0x5f, 0xd5);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                         std::abs(c.blue() - accent.blue()) <
                     24;
        }
    return count;
}

// What cannot be pressed does not look as if it could, and the page asks to disconnect first only
// while there is a tunnel to disconnect.
TEST(RegenerateKeyTest, DisabledButtonsLookDisabledAndDisconnectIsAskedOnlyWhileConnected) {
    AppTestWorld world(AppTestWorld::Options().withoutKeys());
    RecordingNavigation nav;
    HVRegenerateKeyView page(*world.app, &nav);
    page.resize(380, 708);
    page.show();
    for (const char* name : {"copyKeyButton", "verifyKeyButton"}) {
        SCOPED_TRACE(name);
        auto* button = child<QAbstractButton>(page, name);
        ASSERT_FALSE(button->isEnabled());
        EXPECT_EQ(accentPixels(button), 0);
        button->setEnabled(true);
        EXPECT_GT(accentPixels(button), 0);
    }
    EXPECT_GT(accentPixels(child<QAbstractButton>(page, "regenerateKeyButton")), 0);

    auto* hint = child<QLabel>(page, "regenerateHint");
    for (const auto& [status, asks] :
         {std::pair{TunnelStatus::inactive, false}, std::pair{TunnelStatus::active, true},
          std::pair{TunnelStatus::activating, true}, std::pair{TunnelStatus::inactive, false}}) {
        world.setStatus(status);
        QCoreApplication::processEvents();
        EXPECT_EQ(hint->text().contains("Disconnect the VPN first."), asks) << hint->text().toStdString();
        EXPECT_TRUE(hint->text().startsWith("A new key pair replaces the current one"));
    }
}

// The overlay is the dashboard's: leaving the page while the key is made must not leave it up for
// good, and a failure is still told.
TEST(RegenerateKeyTest, TheOverlayGoesWhenTheWorkEndsEvenAfterThePageWasLeft) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed run" : "new key");
        AppTestWorld world;
        RecordingNavigation nav;
        auto page = std::make_unique<HVRegenerateKeyView>(*world.app, &nav);
        child<QAbstractButton>(*page, "regenerateKeyButton")->click();
        ASSERT_EQ(nav.progressShown, 1);
        page.reset(); // back to the settings while HalvernHelper still works
        world.helper->answer(fails ? std::string("not json")
                                   : std::string("{\"privateKey\":\"") + AppTestWorld::clientPrivateKey +
                                         "\",\"publicKey\":\"" + AppTestWorld::clientPublicKey + "\"}");
        ASSERT_TRUE(spinUntil([&] { return nav.progressHidden == 1; }));
        if (fails)
            ASSERT_TRUE(spinUntil(
                [&] { return world.display.titles() == std::vector<std::string>{"Key Generation Error"}; }));
        else
            EXPECT_TRUE(world.display.shown.empty());
    }
}

TEST(RegenerateKeyTest, ShownKeyNeedsNineteenCharacters) {
    EXPECT_EQ(HVRegenerateKeyView::shownKey(std::string(19, 'k')), QString(19, 'k') + "...");
    EXPECT_EQ(HVRegenerateKeyView::shownKey(std::string(18, 'k')), QStringLiteral("No public key..."));
    EXPECT_EQ(HVRegenerateKeyView::shownKey(""), QStringLiteral("No public key..."));
}

TEST(DefaultPortTest, ListChoosesAndSavesIntoThePortRecord) {
    AppTestWorld world;
    RecordingNavigation nav;
    world.app->vpnTunnelsManager().setDefaultPortConfig(HVVpnManagerDefaultPortConfig{"2049", 41893});
    HVDefaultPortView page(*world.app, &nav);
    page.show();
    EXPECT_EQ(page.ports(), (QStringList{"Last successful", "51820", "1194", "2049", "2050", "30587", "41893",
                                         "48574", "58237"}));
    EXPECT_EQ(page.selectedPortValue()->text(), QStringLiteral("2049"));
    EXPECT_FALSE(page.isListShown());

    // Opening selects the row of the shown value; a click on a row sets it and closes the list.
    child<QAbstractButton>(page, "showPortsButton")->click();
    EXPECT_TRUE(page.isListShown());
    // Every port is in sight, without a scroll bar.
    auto* list = page.portValuesTable();
    const int lastRow = int(page.ports().size()) - 1;
    EXPECT_LE(list->rowViewportPosition(lastRow) + list->rowHeight(lastRow), list->viewport()->height());
    EXPECT_EQ(page.portValuesTable()->currentIndex().row(), 3);
    page.portValuesTable()->selectRow(1);
    page.onItemClicked();
    EXPECT_FALSE(page.isListShown());
    EXPECT_EQ(page.selectedPortValue()->text(), QStringLiteral("51820"));

    // Saving keeps the remembered last successful port.
    child<QAbstractButton>(page, "saveButton")->click();
    EXPECT_EQ(world.app->vpnTunnelsManager().defaultPortConfig(),
              (HVVpnManagerDefaultPortConfig{"51820", 41893}));
    EXPECT_EQ(world.display.titles(), std::vector<std::string>{"VPN Settings"});
    EXPECT_EQ(world.display.shown[0].request.message,
              "The default port configuration has been updated successfully");

    // A stored choice that is not in the list is shown as it is; opening selects the first row.
    world.app->vpnTunnelsManager().setDefaultPortConfig(HVVpnManagerDefaultPortConfig{"9999", 0});
    HVDefaultPortView other(*world.app, &nav);
    EXPECT_EQ(other.selectedPortValue()->text(), QStringLiteral("9999"));
    other.showAvailablePorts();
    EXPECT_EQ(other.portValuesTable()->currentIndex().row(), 0);
}

// The drop-down by the keyboard alone, keys sent to whatever has the focus: Return takes the row it
// highlights and closes the list with the focus back on "Show ports", Tab moves the focus and never
// the choice, Escape closes only the list (the port shown before stands) and Return on Save saves.
TEST(DefaultPortTest, TheKeyboardChoosesWhatTheListHighlights) {
    AppTestWorld world;
    RecordingNavigation nav;
    HVFocus::followTheKeyboard();
    HVDefaultPortView page(*world.app, &nav);
    page.show();
    QApplication::setActiveWindow(&page);
    const auto focus = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    const auto press = [&](int key, const QString& text = {}) {
        ASSERT_TRUE(QApplication::focusWidget());
        test::pressKey(QApplication::focusWidget(), key, text);
    };
    const auto shown = [&] { return page.selectedPortValue()->text(); };

    child<QWidget>(page, "backButton")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), "showPortsButton");
    press(Qt::Key_Space, " ");
    ASSERT_TRUE(page.isListShown());
    EXPECT_EQ(focus(), "portValuesTable");
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(shown(), "1194");
    press(Qt::Key_Return, "\r");
    EXPECT_FALSE(page.isListShown());
    EXPECT_EQ(shown(), "1194");
    EXPECT_EQ(focus(), "showPortsButton");
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), "saveButton");
    EXPECT_EQ(shown(), "1194");
    press(Qt::Key_Return, "\r");
    EXPECT_FALSE(page.isListShown());
    EXPECT_EQ(world.app->vpnTunnelsManager().defaultPortConfig()->userSelectedPort, "1194");
    ASSERT_EQ(world.display.titles(), std::vector<std::string>{"VPN Settings"});

    // Escape: the list closes, the page stays, and the port shown before the list opened stands.
    press(Qt::Key_Backtab);
    ASSERT_EQ(focus(), "showPortsButton");
    press(Qt::Key_Space, " ");
    press(Qt::Key_Down);
    EXPECT_EQ(shown(), "2049");
    press(Qt::Key_Escape);
    EXPECT_FALSE(page.isListShown());
    EXPECT_EQ(shown(), "1194");
    EXPECT_EQ(focus(), "showPortsButton");
    EXPECT_EQ(nav.backs, 0);

    // Tab out of the open list: it closes behind the focus with the highlighted port.
    press(Qt::Key_Space, " ");
    press(Qt::Key_Up);
    EXPECT_EQ(shown(), "51820");
    press(Qt::Key_Tab);
    EXPECT_FALSE(page.isListShown());
    EXPECT_EQ(focus(), "saveButton");
    EXPECT_EQ(shown(), "51820");
}

TEST(DefaultPortTest, AChoiceThatCannotBeWrittenIsNotCalledSaved) {
    AppTestWorld world;
    RecordingNavigation nav;
    HVDefaultPortView page(*world.app, &nav);
    // A folder where the settings file belongs by the time the write is renamed into place: the
    // write fails (even as root).
    const auto file = world.dir.path / "settings.json";
    world.settings.setBeforeRenameHookForTesting([file] {
        std::error_code ignored;
        std::filesystem::remove_all(file, ignored);
        std::filesystem::create_directories(file / "in-the-way", ignored);
    });
    page.showAvailablePorts();
    page.portValuesTable()->selectRow(1);
    page.onItemClicked();
    ASSERT_EQ(page.selectedPortValue()->text(), QStringLiteral("51820"));
    child<QAbstractButton>(page, "saveButton")->click();
    ASSERT_EQ(world.display.titles(), std::vector<std::string>{"VPN Settings"});
    EXPECT_EQ(world.display.shown[0].request.message, HVDefaultPortView::kNotSavedText);
    EXPECT_EQ(world.display.shown[0].request.rank, AlertDisplay::Rank::error);
}

} // namespace
} // namespace hv::ui
