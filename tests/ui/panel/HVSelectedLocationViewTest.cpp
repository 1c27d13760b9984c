/*
 * Checks how the selected-location label is worked out and how the panel view shows it. A
 * table-driven test calls Label::forChoice with the chosen config, the last published automatic
 * server, the tunnel status and the state-selection flag, then compares each field of the
 * resulting content. The view tests build HVSelectedLocationView on a PanelFixture and push new
 * configs, automatic servers and statuses through the fixture's app. After each push they run the
 * queued tasks before reading the child labels by object name. Values that must be there from the
 * first paint are set before make().
 */
#include "ui/dashboard/panel/HVSelectedLocationView.h"

#include "PanelTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace hv;
using namespace hv::ui;
using hv::testing::PanelFixture;
using hv::testing::runQueuedTasks;

namespace {

using S = TunnelStatus;
using Label = HVSelectedLocationLabel;

// A config with a state name; germany and france have no state, so their labels use the country
// name alone.
const HVVPNManagerConfig berlin{"DE", "Germany", "Berlin", false};
const HVVPNManagerConfig germany{"DE", "Germany", std::nullopt, false};
const HVVPNManagerConfig france{"FR", "France", std::nullopt, false};
// Here the state is given by its code, and the label must expand it: the case "state by its code"
// expects "California, US".
const HVVPNManagerConfig california{"US", "United States", "CA", false};
// HVAutomaticSelectedServer takes country name, country code, then state, which is a different
// order from HVVPNManagerConfig's code, name, state.
const HVAutomaticSelectedServer texas{"United States", "US", "Texas"};
const HVAutomaticSelectedServer canada{"Canada", "CA", std::nullopt};

// The defaults (badge unset, not automatic, no image) are themselves compared, so a case that
// leaves them out expects exactly those values.
HVSelectedLocationContent content(QString text, QString flag, std::optional<bool> badge = {},
                                  bool automatic = false, QString image = {}) {
    HVSelectedLocationContent c;
    c.text = std::move(text);
    c.flagCode = std::move(flag);
    c.badgeVisible = badge;
    c.automatic = automatic;
    c.imageName = std::move(image);
    return c;
}

// Shown whenever the automatic choice is not yet known. It has no flag and an unset badge, and an
// image takes the place of a flag.
const HVSelectedLocationContent fastestNotConnected = content("Fastest", "", {}, true, "selected_automatic");

TEST(HVSelectedLocationLabel, ChoiceStatusAndStateSelection) {
    struct Case {
        const char* name;
        std::optional<HVVPNManagerConfig> config;
        std::optional<HVAutomaticSelectedServer> automatic;
        S status;
        bool stateSelection;
        HVSelectedLocationContent expected;
    } cases[] = {
        // Before the tunnel is up the automatic choice is not known, whatever was used last.
        {"automatic, connecting", HVVPNManagerConfig::automatic(), texas, S::activating, true,
         fastestNotConnected},
        {"automatic, not connected", HVVPNManagerConfig::automatic(), texas, S::inactive, false,
         fastestNotConnected},
        {"automatic, connected, states", HVVPNManagerConfig::automatic(), texas, S::active, true,
         content("Texas, US", "US", true, true)},
        {"automatic, connected, countries", HVVPNManagerConfig::automatic(), texas, S::active, false,
         content("United States", "US", true, true)},
        {"automatic, connected, server without state", HVVPNManagerConfig::automatic(), canada, S::active,
         true, content("Canada", "CA", true, true)},
        {"automatic, connected, none published", HVVPNManagerConfig::automatic(), std::nullopt, S::active,
         false, content("Fastest", "", true, true)},
        // A chosen location is named as chosen, whichever way the picker lists locations: a state
        // by its name and country, a country by its name (never ", FR").
        {"state, states", berlin, texas, S::active, true, content("Berlin, DE", "DE", false)},
        {"state, countries", berlin, texas, S::inactive, false, content("Berlin, DE", "DE", false)},
        {"state by its code", california, {}, S::inactive, true, content("California, US", "US", false)},
        {"country, states", france, {}, S::inactive, true, content("France", "FR", false)},
        {"country, countries", france, {}, S::inactive, false, content("France", "FR", false)},
        {"nothing chosen, states", std::nullopt, {}, S::inactive, true, content("", "", false)},
        {"nothing chosen, countries", std::nullopt, {}, S::active, false, content("", "", false)},
    };
    // SCOPED_TRACE adds the case name to any failure. Comparing field by field makes the failure
    // also name the field that differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = Label::forChoice(c.config, c.automatic, c.status, c.stateSelection);
        EXPECT_EQ(got.text, c.expected.text);
        EXPECT_EQ(got.flagCode, c.expected.flagCode);
        EXPECT_EQ(got.imageName, c.expected.imageName);
        EXPECT_EQ(got.badgeVisible, c.expected.badgeVisible);
        EXPECT_EQ(got.automatic, c.expected.automatic);
    }
    // Canada has no state, so even with state selection on, the text falls back to the country
    // name. Texas with state selection off also gives only the country name.
    EXPECT_EQ(Label::forAutomaticServer(canada, true), content("Canada", "CA", true, true));
    EXPECT_EQ(Label::forAutomaticServer(texas, false), content("United States", "US", true, true));
}

// findChild returns null when no child has that object name, so renaming a widget in the view
// breaks these accessors.
struct LocationFixture : PanelFixture<HVSelectedLocationView> {
    void choose(std::optional<HVVPNManagerConfig> config) {
        app().vpnManager().config.set(std::move(config));
        runQueuedTasks();
    }
    QString text() const { return view->findChild<QLabel*>("locationTextLabel")->text(); }
    bool badgeShown() const { return view->findChild<QLabel*>("autoLocationBadgeImageView")->isVisible(); }
    QPushButton* button() const { return view->locationButton(); }
    const QPixmap flag() const { return view->findChild<QLabel*>("locationImageView")->pixmap(); }
};

TEST(HVSelectedLocationView, FollowsTheAutomaticChoiceThroughAConnection) {
    LocationFixture f;
    // Both values are set before make(), so the first fill already sees an automatic config and a
    // published server.
    f.app().serverManager().automaticServer.set(texas);
    f.app().vpnManager().config.set(HVVPNManagerConfig::automatic());
    f.make();
    // Texas was published before, but while the tunnel is down the placeholder shows instead, with
    // no badge.
    EXPECT_EQ(f.text(), "Fastest");
    EXPECT_EQ(f.view->shownImageName(), "selected_automatic");
    EXPECT_FALSE(f.badgeShown());

    f.publish(S::activating);
    // While activating, the button is disabled and tinted white at alpha 0.1. Once active, the
    // tint is fully transparent.
    EXPECT_FALSE(f.button()->isEnabled());
    EXPECT_EQ(f.view->locationButtonTint(), QColor::fromRgbF(1, 1, 1, 0.1));
    f.publish(S::active);
    EXPECT_TRUE(f.button()->isEnabled());
    EXPECT_EQ(f.view->locationButtonTint().alpha(), 0);
    // The choice made for this connection arrives while connected.
    f.app().serverManager().automaticServer.set(canada);
    // The new automatic server appears only after the queued tasks have run.
    runQueuedTasks();
    EXPECT_EQ(f.text(), "Canada");
    EXPECT_EQ(f.view->shownFlagCode(), "CA");
    EXPECT_TRUE(f.badgeShown());

    // Both in-between statuses disable the button, like activating does.
    for (S status : {S::waiting, S::deactivating}) {
        f.publish(status);
        EXPECT_FALSE(f.button()->isEnabled());
    }
    // Going inactive drops the connection's choice and goes back to the placeholder, even though
    // Canada is still published.
    f.publish(S::inactive);
    EXPECT_TRUE(f.button()->isEnabled());
    EXPECT_EQ(f.text(), "Fastest");
    EXPECT_EQ(f.view->shownImageName(), "selected_automatic");
    EXPECT_FALSE(f.badgeShown());
}

TEST(HVSelectedLocationView, ChoosingACountryWhileConnectedTakesTheAutomaticBadgeAway) {
    LocationFixture f;
    f.app().vpnManager().config.set(HVVPNManagerConfig::automatic());
    f.make();
    f.publish(S::active);
    f.app().serverManager().automaticServer.set(canada);
    runQueuedTasks();
    ASSERT_TRUE(f.badgeShown());
    // A chosen country replaces the automatic config, so the badge goes away even though the
    // tunnel is still active.
    f.choose(germany);
    EXPECT_EQ(f.text(), "Germany");
    EXPECT_FALSE(f.badgeShown());
}

TEST(HVSelectedLocationView, AnAutomaticChoiceIsIgnoredForAChosenCountry) {
    LocationFixture f;
    f.app().vpnManager().config.set(germany);
    f.make();
    f.publish(S::active);
    // A server published while connected must not replace a country the user chose.
    f.app().serverManager().automaticServer.set(canada);
    runQueuedTasks();
    EXPECT_EQ(f.text(), "Germany");
    EXPECT_EQ(f.view->shownFlagCode(), "DE");
    // Going down keeps a chosen country as it is.
    f.publish(S::inactive);
    EXPECT_EQ(f.text(), "Germany");
}

// Turning states on or off changes how the picker lists locations, not what was chosen.
TEST(HVSelectedLocationView, AChosenLocationKeepsItsNameWhenStatesAreTurnedOnOrOff) {
    // Each pair gets a fresh fixture, so one location's state does not carry over to the next.
    for (const auto& [chosen, name] : {std::pair{france, "France"}, std::pair{berlin, "Berlin, DE"}}) {
        LocationFixture f;
        f.make();
        f.choose(chosen);
        for (bool states : {true, false}) {
            // updateSelectedCountryLabel is called directly after the flag changes, and the queued
            // tasks run before the text is read.
            f.app().serverManager().setIsStateSelection(states);
            f.view->updateSelectedCountryLabel();
            runQueuedTasks();
            EXPECT_EQ(f.text(), name) << (states ? "states on" : "states off");
        }
    }
}

TEST(HVSelectedLocationView, FlagsForKnownUnknownAndNoCountry) {
    LocationFixture f;
    f.make();
    f.choose(berlin);
    QImage known = f.flag().toImage();
    ASSERT_FALSE(known.isNull());
    // A code with no flag image of its own.
    f.choose(HVVPNManagerConfig{"ZZ", "Nowhere", std::nullopt, false});
    QImage unknown = f.flag().toImage();
    // A code without a flag shows the neutral mark, not an empty square and not another flag.
    ASSERT_FALSE(unknown.isNull());
    // The neutral mark must differ from the known flag, so falling back to some other flag would
    // fail this check.
    EXPECT_NE(unknown, known);
    // With no code at all, there is no pixmap and no text.
    f.choose(HVVPNManagerConfig{std::nullopt, std::nullopt, std::nullopt, false});
    EXPECT_TRUE(f.flag().isNull());
    EXPECT_EQ(f.text(), "");
}

} // namespace
