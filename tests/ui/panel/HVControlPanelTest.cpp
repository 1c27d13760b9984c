// The control panel and the protection page as the dashboard shows them: the panel's controls lead
// to the dashboard's pages, and coming back to the main page refreshes the selected location.

#include "PanelTestSupport.h"
#include "QuietDashboardServices.h"
#include "ui/dashboard/HVDashboardViewController.h"
#include "ui/dashboard/panel/HVProtectionVpnStatusView.h"
#include "ui/dashboard/panel/HVSelectedLocationView.h"
#include "ui/kit/HVTabView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace hv;
using namespace hv::ui;
using hv::testing::AppTestWorld;
using hv::testing::quietServices;
using hv::testing::runQueuedTasks;

namespace {

struct ControlPanelTest : ::testing::Test {
    ControlPanelTest() {
        world.app->vpnManager().config.set(HVVPNManagerConfig{"DE", "Germany", std::nullopt, false});
        dashboard.resize(1100, 708);
        dashboard.show();
        runQueuedTasks();
    }
    QWidget* panel() const { return dashboard.controlPanel(); }
    template <typename T = QAbstractButton> T* child(const char* name) const {
        T* found = panel()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString locationText() const { return child<QLabel>("locationTextLabel")->text(); }

    AppTestWorld world;
    HVDashboardViewController dashboard{*world.app, quietServices()};
};

TEST_F(ControlPanelTest, ThePanelsControlsLeadToTheDashboardsPages) {
    EXPECT_EQ(panel()->objectName(), "HVVPNControlView");
    EXPECT_EQ(panel()->size(), QSize(379, 708));
    QWidget* protection = dashboard.currentPage();
    EXPECT_EQ(protection->objectName(), "HVProtectionAreaView");
    EXPECT_NE(protection->findChild<HVProtectionVpnStatusView*>(), nullptr);

    child<HVSelectedLocationView>("locationSelectionView")->locationButton()->click();
    EXPECT_EQ(dashboard.currentPage(), dashboard.dashboardLocationView());
    child("settingsButton")->click();
    EXPECT_EQ(dashboard.currentPage(), dashboard.appSettingsView());
    child("secureVpnButton")->click();
    EXPECT_EQ(dashboard.currentPage(), dashboard.vpnSecureSettingsView());

    child("connectionButton")->click();
    EXPECT_NE(world.status(), TunnelStatus::inactive);
}

// The state choice is a setting of the Secure VPN page: nothing is published when it changes, and the
// main page reads it when it comes back. A chosen country keeps its name (never ", DE"); the automatic
// choice is named by its state while locations go by state.
TEST_F(ControlPanelTest, BackOnTheMainPageTheLocationIsNamedForTheSettingOfThatMoment) {
    const auto turnStates = [&](bool on) {
        dashboard.gotoSecureUserSettings();
        world.app->serverManager().setIsStateSelection(on);
        runQueuedTasks();
        dashboard.goToDashboardView();
        runQueuedTasks();
    };
    EXPECT_EQ(locationText(), "Germany");
    turnStates(true);
    EXPECT_EQ(locationText(), "Germany");

    world.app->vpnManager().config.set(HVVPNManagerConfig::automatic());
    world.setStatus(TunnelStatus::active);
    world.app->serverManager().automaticServer.set(HVAutomaticSelectedServer{"United States", "US", "NY"});
    runQueuedTasks();
    EXPECT_EQ(locationText(), "New York, US");
    dashboard.gotoSecureUserSettings();
    world.app->serverManager().setIsStateSelection(false);
    runQueuedTasks();
    EXPECT_EQ(locationText(), "New York, US");
    dashboard.goToDashboardView();
    runQueuedTasks();
    EXPECT_EQ(locationText(), "United States");
}

} // namespace
