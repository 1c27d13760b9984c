// The signed-in screen: its pages beside the control panel, the offline banner, and its sheets.
#include "AppTestWorld.h"
#include "QuietDashboardServices.h"
#include "Screenshots.h"
#include "ShotProfile.h"
#include "WorldHost.h"
#include "common/HVAppIdentity.h"
#include "foundation/HVAppVersion.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/dashboard/HVUpdateAlertWindow.h"
#include "ui/dashboard/HVUpdateCheck.h"
#include "ui/shell/ViewController.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace hv::ui;
using hv::testing::AppTestWorld;
using hv::testing::quietServices;

namespace {

using Host = hv::screenshots::WorldHost<AppTestWorld>;

// A sheet drawn on its own at its designed size, as it appears over the main window; the dashboard
// that owns it stays hidden.
class SheetHost final : public Host {
public:
    explicit SheetHost(const std::function<QDialog*(HVDashboardViewController&)>& sheetOf)
        : dashboard(std::make_unique<HVDashboardViewController>(*world->app, quietServices())) {
        QDialog* sheet = sheetOf(*dashboard);
        designedSize_ = sheet->size();
        hold(sheet);
    }
    ~SheetHost() override { delete content.data(); }
    QSize sizeHint() const override { return designedSize_.expandedTo(content->minimumSizeHint()); }

    std::unique_ptr<HVDashboardViewController> dashboard;

private:
    QSize designedSize_;
};

const QSize kDashboardWindow(1100, 708);

// The dashboard of Ada, signed in to a service of its own: what it fetches (profile, locations,
// address) comes as the signed-in application gets it.
std::unique_ptr<QWidget>
dashboardOn(const std::function<void(AppTestWorld&, HVDashboardViewController&)>& setUp) {
    auto host = std::make_unique<hv::screenshots::ServiceWorldHost<AppTestWorld>>("ada@example.org");
    host->world->app->vpnManager().config.set(hv::HVVPNManagerConfig::automatic());
    hv::screenshots::signInForShot(*host->world);
    auto* dashboard = host->hold(new HVDashboardViewController(*host->world->app, quietServices()));
    setUp(*host->world, *dashboard);
    return host;
}

} // namespace

HV_SCREENSHOT_SETTLED("dashboard-offline", kDashboardWindow, 1500) {
    return dashboardOn(
        [](AppTestWorld& world, HVDashboardViewController&) { world.reachability->update(false); });
}

// A 1366x768 screen with a desktop panel and a title bar leaves about 1019x680; a maximised window
// on a large screen takes the panel to its full height with the account at its foot.
HV_SCREENSHOT_SETTLED("dashboard-small-screen", QSize(1019, 680), 1500) {
    return dashboardOn([](AppTestWorld&, HVDashboardViewController&) {});
}

// 150% on a 1366x768 laptop leaves the window about 910x466 of Qt's pixels: the page narrows beside the
// control panel, and only the height scrolls, to the account panel at the foot of the control panel.
static std::unique_ptr<QWidget> dashboardInTheWindow() {
    auto host = std::make_unique<hv::screenshots::ServiceWorldHost<AppTestWorld>>("ada@example.org");
    host->world->app->vpnManager().config.set(hv::HVVPNManagerConfig::automatic());
    hv::screenshots::signInForShot(*host->world);
    auto* root = host->hold(new ViewController(*host->world->app, HVScreens{}));
    root->updateViewController(new HVDashboardViewController(*host->world->app, quietServices()));
    return host;
}

HV_SCREENSHOT_SETTLED("window-laptop-150-dashboard", QSize(910, 466), 1500) {
    return dashboardInTheWindow();
}

static const hv::screenshots::Registration laptopScrolled(hv::screenshots::Shot{
    QStringLiteral("window-laptop-150-dashboard-scrolled"), QSize(910, 466), dashboardInTheWindow, 1500,
    [](QWidget* host) {
        // Once the window has laid the dashboard out, so the scroll bar knows how far it goes.
        QTimer::singleShot(800, host, [host] {
            auto* scroller = host->findChild<QScrollArea*>(QStringLiteral("screenScroller"));
            scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        });
    }});

// 200% on the same laptop leaves about 683x340: the page goes below the control panel, both as wide as
// the window.
static const QSize kLaptopAt200(683, 340);

HV_SCREENSHOT_SETTLED("window-laptop-200-dashboard", kLaptopAt200, 1500) {
    return dashboardInTheWindow();
}

static const hv::screenshots::Registration laptopAt200Scrolled(hv::screenshots::Shot{
    QStringLiteral("window-laptop-200-dashboard-scrolled"), kLaptopAt200, dashboardInTheWindow, 1500,
    [](QWidget* host) {
        QTimer::singleShot(800, host, [host] {
            auto* scroller = host->findChild<QScrollArea*>(QStringLiteral("screenScroller"));
            scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        });
    }});

HV_SCREENSHOT_SETTLED("dashboard-maximised", QSize(1600, 1000), 1500) {
    return dashboardOn([](AppTestWorld&, HVDashboardViewController&) {});
}

HV_SCREENSHOT_SETTLED("dashboard-secure-vpn", kDashboardWindow, 1500) {
    return dashboardOn([](AppTestWorld&, HVDashboardViewController& d) { d.gotoSecureUserSettings(); });
}

HV_SCREENSHOT_SETTLED("dashboard-settings", kDashboardWindow, 1500) {
    return dashboardOn([](AppTestWorld&, HVDashboardViewController& d) { d.goToAppSettingsView(); });
}

HV_SCREENSHOT_SETTLED("dashboard-locations", kDashboardWindow, 1500) {
    return dashboardOn([](AppTestWorld&, HVDashboardViewController& d) { d.goToVirtualRegions(); });
}

HV_SCREENSHOT("dashboard-sheet-logout", QSize()) {
    return std::make_unique<SheetHost>(
        [](HVDashboardViewController& d) { return d.dashboardLogoutAlertWindow(); });
}

HV_SCREENSHOT("dashboard-sheet-feedback", QSize()) {
    return std::make_unique<SheetHost>(
        [](HVDashboardViewController& d) { return d.dashboardSubmitFeedbackWindow(); });
}

HV_SCREENSHOT("dashboard-sheet-expired", QSize()) {
    return std::make_unique<SheetHost>(
        [](HVDashboardViewController& d) { return d.dashboardSubscriptionExpiredWindow(); });
}

HV_SCREENSHOT("dashboard-sheet-update", QSize()) {
    return std::make_unique<SheetHost>([](HVDashboardViewController& d) {
        HVUpdateAlertWindow* sheet = d.dashboardUpdateAlertWindow();
        // The texts the dashboard writes when the check finds a newer version.
        const std::string name = hv::AppIdentity::appName();
        sheet->currentVersionLabel()->setText(QString::fromStdString(
            HVUpdateCheck::currentVersionText(name, hv::HVAppVersion::current().version)));
        sheet->newVersionLabel()->setText(
            QString::fromStdString(HVUpdateCheck::newVersionText(name, hv::screenshots::kOfferedVersion)));
        return sheet;
    });
}
