// The settings pages as the dashboard's page area shows them: both tab pages of "Secure VPN" and of
// "Settings" in their tab views, and the pages they open.
#include "AppTestWorld.h"
#include "KeyboardFocus.h"
#include "Screenshots.h"
#include "ShotProfile.h"
#include "WorldHost.h"
#include "platform/WifiScannerFake.h"
#include "ui/kit/HVTabView.h"
#include "ui/kit/SegmentView.h"
#include "ui/settings/HVAccountSettings.h"
#include "ui/settings/HVAdvancedSettings.h"
#include "ui/settings/HVAutoConnectView.h"
#include "ui/settings/HVDefaultPortView.h"
#include "ui/settings/HVRegenerateKeyView.h"
#include "ui/settings/HVVPNPlusView.h"
#include "ui/settings/HVVpnAdvancedSettings.h"
#include "ui/settings/HVVpnSettings.h"

namespace {

using hv::testing::AppTestWorld;
using namespace hv::ui;
using SettingsPage = hv::screenshots::WorldHost<AppTestWorld>;

// The page area beside the dashboard's control panel.
const QSize settingsPageSize(720, 708);

// A signed-in user, with or without the VPN-plus plan.
std::unique_ptr<SettingsPage> signedIn(bool vpnPlus = false,
                                       AppTestWorld::Options options = AppTestWorld::Options()) {
    // The host owns the test world, so the world lives exactly as long as the widget the shot
    // returns; the user is signed in before any page is built, so each page reads the plan and
    // profile from its first draw.
    auto host = std::make_unique<SettingsPage>(std::move(options));
    hv::screenshots::signInForShot(*host->world, vpnPlus);
    return host;
}

// A tab view as the dashboard builds it, on the tab of `shownTab`.
std::unique_ptr<QWidget> tabs(std::unique_ptr<SettingsPage> host, const QString& title,
                              const QList<HVTabViewItems>& items, int shownTab) {
    // The factory keeps a reference to the world's app, which stays valid because the host, and so
    // the world, outlives the tab view and the pages it builds.
    hv::HVAppManager& app = *host->world->app;
    auto* tabView = host->hold(new HVTabView);
    tabView->initializeTabView(items, title, [&app](const QString& nib) -> QWidget* {
        if (nib == "HVVpnSettings")
            return new HVVpnSettings(app, nullptr);
        if (nib == "HVVpnAdvancedSettings")
            return new HVVpnAdvancedSettings(app, nullptr);
        if (nib == "HVAccountSettings")
            return new HVAccountSettings(app);
        if (nib == "HVAdvancedSettings")
            return new HVAdvancedSettings(app, nullptr);
        return nullptr;
    });
    // Tab 0 is where the view opens, so only a later tab needs the segment moved and the page
    // changed to it.
    if (shownTab > 0) {
        tabView->segmentView()->setActiveIndex(shownTab);
        tabView->changeSubView(tabView->segmentView());
    }
    // The host, not the tab view, is returned: the world has to go out of scope together with the
    // widget the program grabs.
    return host;
}

const QList<HVTabViewItems> secureVpnTabs{{"HVVpnSettings", "Settings"},
                                          {"HVVpnAdvancedSettings", "App Settings"}};
const QList<HVTabViewItems> settingsTabs{{"HVAccountSettings", "Account Settings"},
                                         {"HVAdvancedSettings", "App Settings"}};

} // namespace

HV_SCREENSHOT("settings-secure-vpn-upgrade", settingsPageSize) {
    return tabs(signedIn(false), "Secure VPN", secureVpnTabs, 0);
}

HV_SCREENSHOT("settings-secure-vpn-plus", settingsPageSize) {
    return tabs(signedIn(true), "Secure VPN", secureVpnTabs, 0);
}

HV_SCREENSHOT("settings-secure-vpn-app", settingsPageSize) {
    auto host = signedIn();
    // Stored before the tab view builds its pages, so the keep-alive switch shows as on.
    host->world->settings.set(HVVpnAdvancedSettings::kKeepAliveKey, true);
    return tabs(std::move(host), "Secure VPN", secureVpnTabs, 1);
}

HV_SCREENSHOT("settings-account", settingsPageSize) {
    return tabs(signedIn(), "Settings", settingsTabs, 0);
}

HV_SCREENSHOT("settings-app", settingsPageSize) {
    return tabs(signedIn(), "Settings", settingsTabs, 1);
}

HV_SCREENSHOT("settings-app-new-version", settingsPageSize) {
    auto host = tabs(signedIn(), "Settings", settingsTabs, 1);
    // This finds the page only because tab 1 has already been built; the offered version is the
    // one every shot offers, so the page shows its newer-version label and button.
    host->findChild<HVAdvancedSettings*>()->verifyUpdate(hv::AppVersionQuery::Data(
        hv::AppVersionQuery::Data::App("id", "Halvern", hv::screenshots::kOfferedVersion, "abc",
                                       "https://example.org/halvern.deb", std::nullopt)));
    return host;
}

HV_SCREENSHOT("settings-auto-connect", settingsPageSize) {
    auto host = signedIn();
    // Untrusted mode with "Home" ignored, so the table opens on an ignored row ahead of the
    // scanned ones.
    host->world->settings.set("HVVPNAutoConnect", "untrusted");
    host->world->settings.set("HVVPNAutoConnectWifiList", std::vector<std::string>{"Home"});
    auto scanner = std::make_shared<hv::WifiScannerFake>();
    // One scripted scan: two named networks and one without a name, which gets no row, so the
    // table shows "Home" plus two Add rows.
    scanner->script({std::vector<hv::WifiScanner::Network>{{"Cafe Corner"}, {"Office"}, {std::nullopt}}, {}});
    host->hold(new HVAutoConnectView(*host->world->app, nullptr, scanner))->initializeView();
    return host;
}

HV_SCREENSHOT("settings-auto-connect-off", settingsPageSize) {
    auto host = signedIn();
    // No scanner and no stored mode: the page reads as off and lists no scanned networks.
    host->hold(new HVAutoConnectView(*host->world->app, nullptr, nullptr))->initializeView();
    return host;
}

HV_SCREENSHOT("settings-vpn-plus-page", settingsPageSize) {
    auto host = signedIn(true);
    host->world->settings.set("HVVPNPlusSettings", "both");
    host->hold(new HVVPNPlusView(*host->world->app, nullptr));
    return host;
}

HV_SCREENSHOT("settings-key", settingsPageSize) {
    auto host = signedIn();
    host->hold(new HVRegenerateKeyView(*host->world->app, nullptr));
    return host;
}

HV_SCREENSHOT("settings-key-none", settingsPageSize) {
    // Without keys the page shows "No public key..." and leaves copy and verify disabled.
    auto host = signedIn(false, AppTestWorld::Options().withoutKeys());
    host->hold(new HVRegenerateKeyView(*host->world->app, nullptr));
    return host;
}

HV_SCREENSHOT("settings-default-port", settingsPageSize) {
    auto host = signedIn();
    host->hold(new HVDefaultPortView(*host->world->app, nullptr));
    return host;
}

HV_SCREENSHOT("settings-default-port-list", settingsPageSize) {
    auto host = signedIn();
    // The port list is opened before the grab, so the shot shows the drop-down as well as the
    // page.
    host->hold(new HVDefaultPortView(*host->world->app, nullptr))->showAvailablePorts();
    return host;
}

// As the keyboard reaches them: a row of the settings (its ring clear of the first letter), an option
// of the DNS filtering (the ring round the option, as round every control), the default-port list.
namespace {

// This is used as the shot's afterShow hook, so the focus moves only once the widget is shown; the
// name must match a child's object name.
std::function<void(QWidget*)> tabTo(const char* name) {
    return [name](QWidget* host) {
        hv::screenshots::focusByTab(host->findChild<QWidget*>(QString::fromLatin1(name)));
    };
}

// Registered by hand rather than through HV_SCREENSHOT, because the macro leaves afterShow empty.
// A settle of 0 still gets the program's 50 ms minimum.
const hv::screenshots::Registration settingsRowFocus(hv::screenshots::Shot{
    QStringLiteral("settings-secure-vpn-app-keyboard-focus"), settingsPageSize,
    [] { return tabs(signedIn(), "Secure VPN", secureVpnTabs, 1); }, 0, tabTo("defaultPortButton")});

const hv::screenshots::Registration optionFocus(hv::screenshots::Shot{
    QStringLiteral("settings-vpn-plus-page-keyboard-focus"), settingsPageSize,
    [] {
        auto host = signedIn(true);
        host->world->settings.set("HVVPNPlusSettings", "both");
        host->hold(new HVVPNPlusView(*host->world->app, nullptr));
        // Converted to the base pointer type that the Shot's factory returns.
        return std::unique_ptr<QWidget>(std::move(host));
    },
    0, tabTo("bothButton")});

const hv::screenshots::Registration portListFocus(hv::screenshots::Shot{
    QStringLiteral("settings-default-port-list-keyboard-focus"), settingsPageSize,
    [] {
        auto host = signedIn();
        host->hold(new HVDefaultPortView(*host->world->app, nullptr));
        return std::unique_ptr<QWidget>(std::move(host));
    },
    0,
    [](QWidget* host) {
        // The focus goes to "Show ports" first and the list opens after, so the shot shows the
        // open list together with the focus ring left by the keyboard.
        hv::screenshots::focusByTab(host->findChild<QWidget*>(QStringLiteral("showPortsButton")));
        host->findChild<HVDefaultPortView*>()->showAvailablePorts();
    }});

} // namespace
