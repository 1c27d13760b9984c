#include "ui/dashboard/panel/HVProtectionVpnStatusView.h"

#include "PanelTestSupport.h"
#include "TextContrast.h"
#include "ui/kit/HVColors.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace hv;
using namespace hv::ui;
using hv::testing::PanelFixture;

namespace {

using S = TunnelStatus;

struct StatusFixture : PanelFixture<HVProtectionVpnStatusView> {
    StatusFixture() { make(); }
    QLabel* label(const char* name) const { return view->findChild<QLabel*>(name); }
    QString text(const char* name) const { return label(name)->text(); }
    QColor textColor(const char* name) const { return label(name)->palette().color(QPalette::WindowText); }
};

struct StatusLook {
    QString status, toggle;
    QString ipRow;
    QString badge;
    const char* fill;
    const char* textColor;
};

const StatusLook exposedLook{"Not Connected", "ico_ios_toggle_off", "198.51.100.7",
                             "Exposed",       "ExposedColorBox",    "ExposedTextColor"};
const StatusLook protectedLook{"Connected", "ico_ios_toggle_on", "198.51.100.7",
                               "Protected", "ProtectedColorBox", "ProtectedTextColor"};

void expectLook(StatusFixture& f, const StatusLook& look) {
    EXPECT_EQ(f.text("vpnStatusLabel"), look.status);
    EXPECT_EQ(f.view->toggleImageName(), look.toggle);
    EXPECT_TRUE(f.label("currentIPLabel")->isVisible());
    EXPECT_EQ(f.text("currentIPLabel"), look.ipRow);
    EXPECT_EQ(f.text("secureStatusLabel"), look.badge);
    EXPECT_EQ(f.view->badgeFillColor(), HVColors::named(look.fill));
    EXPECT_EQ(f.textColor("secureStatusLabel"), HVColors::named(look.textColor));
    EXPECT_EQ(f.textColor("currentNetworkLabel"), HVColors::named(look.textColor));
}

TEST(HVProtectionVpnStatusView, StatusesSetTheCard) {
    // Connecting and cancelling say when the address will change and leave the badge as it was;
    // waiting leaves the whole card as it was until the tunnel is down.
    struct Case {
        const char* name;
        std::vector<S> statuses;
        StatusLook look;
    } cases[] = {
        {"inactive", {}, exposedLook},
        {"connecting",
         {S::activating},
         {"Connecting...", "ico_ios_toggle_on", "Changes once connected", "Exposed", "ExposedColorBox",
          "ExposedTextColor"}},
        {"connected", {S::activating, S::active}, protectedLook},
        {"disconnecting", {S::activating, S::active, S::waiting}, protectedLook},
        {"reasserting", {S::activating, S::active, S::reasserting, S::restarting}, protectedLook},
        {"cancelling",
         {S::activating, S::deactivating},
         {"Disconnecting...", "ico_ios_toggle_off", "Changes once disconnected", "Exposed", "ExposedColorBox",
          "ExposedTextColor"}},
        {"disconnected", {S::activating, S::active, S::waiting, S::inactive}, exposedLook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusFixture f;
        f.app().userIpAddress.set("198.51.100.7");
        for (S status : c.statuses)
            f.publish(status);
        expectLook(f, c.look);
    }
}

TEST(HVProtectionVpnStatusView, ConnectedDropsAnExposedAddressText) {
    StatusFixture f;
    f.app().userIpAddress.set("Exposed IP 198.51.100.7");
    f.publish(S::active);
    EXPECT_EQ(f.text("currentIPLabel"), "Unavailable");
}

TEST(HVProtectionVpnStatusView, AddressNamesTheChosenLocationAndOurNetworkOnlyWhileConnected) {
    struct Case {
        const char* name;
        std::optional<HVVPNManagerConfig> config;
        std::optional<HVAutomaticSelectedServer> automatic;
        S status;
        QString location, isp;
    } cases[] = {
        {"not connected: the address's own",
         HVVPNManagerConfig{"DE", "Germany", "Berlin", false},
         {},
         S::inactive,
         "Unavailable",
         "Unavailable"},
        {"chosen country, never its state",
         HVVPNManagerConfig{"DE", "Germany", "Berlin", false},
         {},
         S::active,
         "Germany",
         "Halvern Networks"},
        {"automatic choice", HVVPNManagerConfig::automatic(), HVAutomaticSelectedServer{"Canada", "CA", {}},
         S::active, "Canada", "Halvern Networks"},
        {"automatic, none chosen yet", HVVPNManagerConfig::automatic(), std::nullopt, S::active,
         "Unavailable", "Halvern Networks"},
        {"no location chosen", std::nullopt, {}, S::active, "Unavailable", "Halvern Networks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusFixture f;
        f.app().vpnManager().config.set(c.config);
        f.app().serverManager().automaticServer.set(c.automatic);
        f.publish(c.status);
        f.app().userIpAddress.set("203.0.113.9");
        EXPECT_EQ(f.text("currentIPLabel"), "203.0.113.9");
        EXPECT_EQ(f.text("currentLocationLabel"), c.location);
        EXPECT_EQ(f.text("currentIspLabel"), c.isp);
    }
}

// The card said "Connected" beside the machine's own address and provider (or "Not Connected" beside
// the tunnel's country) until the next answer: values of before are never shown beside a new status.
TEST(HVProtectionVpnStatusView, RowsSayTheyAreCheckedUntilTheAddressOfTheNewStatusArrives) {
    StatusFixture f;
    f.app().vpnManager().config.set(HVVPNManagerConfig{"AT", "Austria", std::nullopt, false});
    f.app().userIpAddress.set("198.51.100.7");
    f.publish(S::activating);
    EXPECT_EQ(f.text("currentIPLabel"), "Changes once connected");

    // The coordinator marks the values stale as the status is published, before the card's task.
    f.app().userIpAddressChecking.set(true);
    EXPECT_EQ(f.text("currentIPLabel"), "Changes once connected");
    EXPECT_EQ(f.text("currentIspLabel"), "Checking...");
    f.publish(S::active);
    EXPECT_EQ(f.text("secureStatusLabel"), "Protected");
    for (const char* row : {"currentIPLabel", "currentLocationLabel", "currentIspLabel"})
        EXPECT_EQ(f.text(row), "Checking...") << row;

    f.app().userIpAddressChecking.set(false);
    f.app().userIpAddress.set("203.0.113.9");
    EXPECT_EQ(f.text("currentIPLabel"), "203.0.113.9");
    EXPECT_EQ(f.text("currentLocationLabel"), "Austria");
    EXPECT_EQ(f.text("currentIspLabel"), "Halvern Networks");

    // An answer that overtook the card's status task is shown once the task has run.
    f.app().userIpAddressChecking.set(true);
    f.app().connection().setStatusForTesting(S::inactive);
    f.app().userIpAddressChecking.set(false);
    f.app().userIpAddress.set("198.51.100.7");
    hv::testing::runQueuedTasks();
    EXPECT_EQ(f.text("secureStatusLabel"), "Exposed");
    EXPECT_EQ(f.text("currentIPLabel"), "198.51.100.7");
}

// Offline nothing is known: each row says so instead of standing empty beside its caption, and the
// values come back with the next answer.
TEST(HVProtectionVpnStatusView, ValuesNotKnownSayTheyAreUnavailable) {
    StatusFixture f;
    f.app().userIpAddress.set("203.0.113.9");
    f.world.reachability->update(false);
    f.app().userIpAddress.set("");
    for (const char* row :
         {"currentIPLabel", "currentLocationLabel", "currentIspLabel", "currentNetworkLabel"})
        EXPECT_EQ(f.text(row), "Unavailable") << row;
    f.world.reachability->update(true);
    f.app().userIpAddress.set("203.0.113.9");
    EXPECT_EQ(f.text("currentIPLabel"), "203.0.113.9");
    EXPECT_EQ(f.text("currentNetworkLabel"), "Ethernet");
}

} // namespace

// Gone offline while connected, the card does not go on saying "Connected" and "Protected" beside a
// network that is not there: the tunnel is up, waiting for the network, and says so; it is connected
// again once the network is back.
TEST(HVProtectionVpnStatusView, OfflineWhileConnectedSaysTheTunnelWaitsForTheNetwork) {
    StatusFixture f;
    f.app().userIpAddress.set("198.51.100.7");
    f.publish(S::activating);
    f.publish(S::active);
    f.world.reachability->update(false);
    hv::testing::runQueuedTasks();
    EXPECT_EQ(f.text("vpnStatusLabel"), "Waiting for the network");
    EXPECT_EQ(f.text("secureStatusLabel"), "Offline");
    EXPECT_EQ(f.text("currentNetworkLabel"), "Unavailable") << "not the last network's name";
    EXPECT_EQ(f.textColor("currentNetworkLabel"), HVColors::named("ExposedTextColor"));

    f.world.reachability->update(true);
    hv::testing::runQueuedTasks();
    expectLook(f, protectedLook);
    EXPECT_EQ(f.text("currentNetworkLabel"), "Ethernet");
}

// The card's coloured texts read at 4.5:1 at least, on the card and on their badge.
TEST(HVProtectionVpnStatusView, ColouredTextsMeetTheContrastForText) {
    struct Case {
        const char* text;
        const char* background;
    } cases[] = {{"ExposedTextColor", "ExposedColorBox"},
                 {"ProtectedTextColor", "ProtectedColorBox"},
                 {"ExposedTextColor", nullptr},
                 {"ProtectedTextColor", nullptr}};
    for (const Case& c : cases) {
        const QColor background = c.background ? HVColors::named(c.background) : QColor(Qt::white);
        EXPECT_GE(hv::testing::textContrast(HVColors::named(c.text), background), 4.5)
            << c.text << " on " << (c.background ? c.background : "the white card");
    }
}
