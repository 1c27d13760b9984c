// The signed-in screen: its pages beside the control panel, the offline banner, and its sheets.
#include "AppTestWorld.h"
#include "Screenshots.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/dashboard/HVUpdateAlertWindow.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

using namespace hv::ui;
using hv::testing::AppTestWorld;

namespace {

HVDashboardServices quietServices() {
    HVDashboardServices services;
    services.wifiScanner = [] { return std::shared_ptr<hv::WifiScanner>(); };
    services.openUrl = [](const QUrl&) {};
    return services;
}

// The dashboard on a coordinator built on fakes; the world outlives the screen.
class DashboardHost final : public QWidget {
public:
    DashboardHost() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        dashboard = new HVDashboardViewController(*world->app, quietServices(), this);
        layout->addWidget(dashboard);
    }
    ~DashboardHost() override { delete dashboard; }

    std::unique_ptr<AppTestWorld> world = std::make_unique<AppTestWorld>();
    HVDashboardViewController* dashboard = nullptr;
};

// A sheet drawn on its own, as it appears over the main window.
class SheetHost final : public QWidget {
public:
    explicit SheetHost(const std::function<QDialog*(HVDashboardViewController&)>& sheetOf) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        sheet = sheetOf(*dashboard);
        designedSize_ = sheet->size();
        sheet->setParent(this, Qt::Widget);
        layout->addWidget(sheet);
        sheet->show();
    }
    ~SheetHost() override { delete sheet; }
    QSize sizeHint() const override { return designedSize_.expandedTo(sheet->minimumSizeHint()); }

    std::unique_ptr<AppTestWorld> world = std::make_unique<AppTestWorld>();
    std::unique_ptr<HVDashboardViewController> dashboard =
        std::make_unique<HVDashboardViewController>(*world->app, quietServices());
    QDialog* sheet = nullptr;

private:
    QSize designedSize_;
};

const QSize kWindow(1100, 708);

std::unique_ptr<QWidget> dashboardOn(const std::function<void(DashboardHost&)>& setUp) {
    auto host = std::make_unique<DashboardHost>();
    setUp(*host);
    return host;
}

} // namespace

HV_SCREENSHOT("dashboard-signed-in", kWindow) {
    return dashboardOn([](DashboardHost&) {});
}

HV_SCREENSHOT("dashboard-offline", kWindow) {
    return dashboardOn([](DashboardHost& host) { host.world->reachability->update(false); });
}

HV_SCREENSHOT("dashboard-secure-vpn", kWindow) {
    return dashboardOn([](DashboardHost& host) { host.dashboard->gotoSecureUserSettings(); });
}

HV_SCREENSHOT("dashboard-settings", kWindow) {
    return dashboardOn([](DashboardHost& host) { host.dashboard->goToAppSettingsView(); });
}

HV_SCREENSHOT("dashboard-locations", kWindow) {
    return dashboardOn([](DashboardHost& host) { host.dashboard->goToVirtualRegions(); });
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
        sheet->currentVersionLabel()->setText(QStringLiteral("You are using Halvern v.1.2.3."));
        sheet->newVersionLabel()->setText(QStringLiteral("Halvern 1.3.0 is now available."));
        return sheet;
    });
}
