// The location picker: what it lists, how clicks, expansion, search and stars change it, and the
// location a confirm hands to the orchestrator.
#include "LocationWorld.h"
#include "ui/kit/HVColors.h"
#include "ui/kit/HVImages.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::locationServer;
using Words = std::vector<std::string>;
using Config = HVVPNManagerConfig;
using test::countryRow;
using test::rowOf;
using test::shown;
using test::stateRow;

// The United States has two states, Canada one; Austria's second server is its nearest.
std::vector<test::Server> catalogue() {
    // Lower numbers are nearer: at-2 at 3.0 beats at-1 at 5.0, so starring Austria stars at-2.
    // Germany has neither a state nor a number.
    return {locationServer("us-ny", "US", "United States", "NY", 40.0),
            locationServer("us-ca", "US", "United States", "CA", 20.0),
            locationServer("ca-on", "CA", "Canada", "ON", 10.0),
            locationServer("at-1", "AT", "Austria", std::nullopt, 5.0),
            locationServer("at-2", "AT", "Austria", std::nullopt, 3.0),
            locationServer("au-1", "AU", "Australia", "NSW", 50.0),
            locationServer("de-1", "DE", "Germany")};
}

// Clicks a third of the way across the row, halfway down, then processes events so any rebuild the
// click posts has run before the next lookup. The ASSERT ends only this helper, not the calling
// test.
void click(ui::HVLocationView& view, const std::string& word) {
    const int row = rowOf(view, word);
    ASSERT_GE(row, 0) << word << " is not on screen";
    QWidget* widget = view.rowView(row);
    test::clickAt(widget, QPoint(widget->width() / 3, widget->height() / 2));
    QCoreApplication::processEvents();
}

// The field is focused first so the typed keys reach it; processing events afterwards lets the
// filtered list be built before the test reads it.
void type(ui::HVLocationView& view, const QString& text) {
    view.locationSearchTextField->setFocus();
    test::typeInto(view.locationSearchTextField, text);
    QCoreApplication::processEvents();
}

// With no servers only the automatic section is named, yet the table has four rows: a 30-high
// header and three rows of 60.
TEST(LocationPicker, EmptyCatalogueListsTheAutomaticLocationAndConfirmAppliesIt) {
    test::LocationWorld world;
    auto view = world.open();
    EXPECT_EQ(shown(*view), (Words{"section:Automatic location", "automatic"}));
    ASSERT_EQ(view->numberOfRows(), 4);
    EXPECT_EQ((std::vector<int>{view->heightOfRow(0), view->heightOfRow(1), view->heightOfRow(2),
                                view->heightOfRow(3)}),
              (std::vector<int>{30, 60, 60, 60}));
    // Row 0 and row 2 must not both be selectable.
    EXPECT_FALSE(view->shouldSelectRow(0) && view->shouldSelectRow(2));
    auto* automatic = countryRow(*view, "automatic");
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->isItemSelected());
    EXPECT_TRUE(automatic->showsChosenMark());
    EXPECT_EQ(automatic->favouriteImageName(), ""); // the automatic rows carry no star
    EXPECT_EQ(automatic->serverNameLabel->text(), "Fastest");

    // Nothing was clicked, so confirming applies the automatic location and closes the picker
    // once.
    view->userDidConfirmNewLocation();
    EXPECT_EQ(world.vpn.config.get(), Config::automatic());
    EXPECT_EQ(world.host.closes, 1);
}

// Without a single server the page says so and offers to load the list again, rather than "Fastest"
// over an empty pane.
TEST(LocationPicker, NoServersSaysSoAndRetryLoadsTheList) {
    test::LocationWorld world;
    // Connected, the catalogue's refresh ends at once on an empty list (no key renewal first).
    world.setStatus(TunnelStatus::active);
    auto view = world.open();
    // Found by object name, so these checks rely on the view naming its label and button this way.
    auto* sentence = view->findChild<QLabel*>("noServersLabel");
    auto* retry = view->findChild<QPushButton*>("retryButton");
    ASSERT_TRUE(sentence && retry);
    EXPECT_TRUE(sentence->isVisible());
    EXPECT_FALSE(sentence->text().isEmpty());
    EXPECT_FALSE(view->table->isVisible());
    EXPECT_TRUE(retry->isVisible() && retry->isEnabled());

    // The service answers slowly: the button waits for the answer.
    world.service.holdAnswers = true;
    world.service.list = catalogue();
    retry->click();
    // Disabled while the request is held; answerHeld releases it and processEvents delivers the
    // answer, after which the list replaces the sentence.
    EXPECT_FALSE(retry->isEnabled());
    world.service.answerHeld();
    QCoreApplication::processEvents();
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_FALSE(sentence->isVisible());
    EXPECT_TRUE(view->table->isVisible());
    EXPECT_GE(rowOf(*view, "country:AT"), 0);
}

// An empty picker says why it is empty: the list is still on its way, or the request failed (and how),
// with a way to ask again once it has ended.
TEST(LocationPicker, AnEmptyPickerSaysWhetherItIsLoadingOrWhyNot) {
    test::LocationWorld world;
    world.service.holdAnswers = true;
    auto view = world.open();
    auto* sentence = view->findChild<QLabel*>("noServersLabel");
    auto* retry = view->findChild<QPushButton*>("retryButton");
    ASSERT_TRUE(sentence && retry);
    EXPECT_TRUE(sentence->isVisible());
    EXPECT_TRUE(sentence->text().startsWith("Loading the locations")) << sentence->text().toStdString();
    EXPECT_FALSE(retry->isVisible());

    // A transport timeout ends the held request; the sentence must carry ApiError::kNoAnswerInTime
    // between its fixed opening and closing.
    world.service.failHeld({ApiError::transport(QNetworkReply::TimeoutError, "no data for 10 s")});
    QCoreApplication::processEvents();
    const QString failed = sentence->text();
    EXPECT_TRUE(failed.startsWith("The locations could not be loaded.")) << failed.toStdString();
    EXPECT_TRUE(failed.contains(ApiError::kNoAnswerInTime)) << failed.toStdString();
    EXPECT_TRUE(failed.endsWith("try again.")) << failed.toStdString();
    EXPECT_TRUE(retry->isVisible() && retry->isEnabled());

    // The next answer carries the catalogue; retrying brings back the loading sentence and hides
    // the button until the held answer is released.
    world.service.list = catalogue();
    retry->click();
    EXPECT_TRUE(sentence->text().startsWith("Loading the locations"));
    EXPECT_FALSE(retry->isVisible());
    world.service.answerHeld();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sentence->isVisible());
    EXPECT_GE(rowOf(*view, "country:AT"), 0);
}

// One case of the parameterised confirm test: name becomes the test's suffix, stateSelection sets
// the catalogue mode, clicks are row words clicked in order, and expected is the config the VPN
// must hold after the confirm.
struct ConfirmCase {
    const char* name;
    bool stateSelection;
    Words clicks;
    Config expected;
};

class Confirm : public ::testing::TestWithParam<ConfirmCase> {};

// Germany is chosen beforehand, so every case must move the config away from it; Connect shows
// after the clicks and hides once the confirm closes the picker.
TEST_P(Confirm, TheClickedLocationsNearestServerIsHandedToTheOrchestrator) {
    const auto& c = GetParam();
    test::LocationWorld world(catalogue());
    world.vpn.setConfig(Config("DE", "Germany", std::nullopt, false));
    world.catalogue.setIsStateSelection(c.stateSelection);
    auto view = world.open();
    for (const auto& word : c.clicks) {
        click(*view, word);
    }
    EXPECT_TRUE(view->continueButton->isVisible());
    view->userDidConfirmNewLocation();
    EXPECT_EQ(world.vpn.config.get(), c.expected);
    EXPECT_EQ(world.host.closes, 1);
    EXPECT_FALSE(view->continueButton->isVisible());
}

// Canada has one state, so even under state selection it is chosen as a country without a state;
// the United States has two, so it expands, and its own automatic row chooses the country without
// a state.
INSTANTIATE_TEST_SUITE_P(
    LocationPicker, Confirm,
    ::testing::Values(
        ConfirmCase{"Country", false, {"country:AT"}, Config("AT", "Austria", std::nullopt, false)},
        ConfirmCase{"CountryWithOneStateUnderStateSelection",
                    true,
                    {"country:CA"},
                    Config("CA", "Canada", std::nullopt, false)},
        ConfirmCase{"StateOfTheExpandedCountry",
                    true,
                    {"country:US", "state:US/NY"},
                    Config("US", "United States", "NY", false)},
        ConfirmCase{"FastestOfTheExpandedCountry",
                    true,
                    {"country:US", "automatic:US"},
                    Config("US", "United States", std::nullopt, false)},
        ConfirmCase{"Automatic", false, {"automatic"}, Config::automatic()}),
    [](const auto& info) { return std::string(info.param.name); });

// Germany is clicked while it still has a server; by the confirm it has none, so the automatic
// location is applied instead.
TEST(LocationPicker,
     ConfirmOfALocationThatLostItsServersAppliesTheAutomaticLocationAndReportsAFailedConnect) {
    test::LocationWorld world(catalogue());
    auto view = world.open();
    click(*view, "country:DE");
    auto servers = catalogue();
    // pop_back drops de-1, the last entry and Germany's only server.
    servers.pop_back();
    world.service.list = servers;
    world.catalogue.setServers(servers); // Germany left the catalogue after the click
    view->userDidConfirmNewLocation();
    EXPECT_EQ(world.vpn.config.get(), Config::automatic());

    // No server grants a tunnel here, so the connect fails and says so.
    ASSERT_TRUE(testing::spinUntil([&] {
        // Runs the core for one second on each pass until the failed connect has raised an alert.
        world.core.run(1s);
        return !world.alerts.empty();
    }));
    EXPECT_EQ(world.alerts.front().first, "VPN Connect Error");
}

// The user cancels the connect the confirm started (the connect button while connecting): that is
// no failure to report.
TEST(LocationPicker, AConnectCancelledAfterTheConfirmShowsNoError) {
    test::LocationWorld world(catalogue());
    // Here the service grants tunnels, so the confirm takes the connect as far as activating and a
    // helper call instead of failing.
    world.service.grantTunnels = true;
    auto view = world.open();
    click(*view, "country:AT");
    view->userDidConfirmNewLocation();
    ASSERT_EQ(world.core.connection->tunnelStatus.get(), TunnelStatus::activating);
    ASSERT_FALSE(world.core.helper.calls.empty()); // the tunnel is about to be brought up

    // Moving to deactivating during activation is the cancel; after three seconds the tunnel is
    // inactive and no alert was raised.
    world.setStatus(TunnelStatus::deactivating);
    world.core.run(3s);
    EXPECT_EQ(world.core.connection->tunnelStatus.get(), TunnelStatus::inactive);
    EXPECT_TRUE(world.alerts.empty());
}

TEST(LocationPicker, ConfirmWhileAConnectionIsBeingMadeOrEndedDoesNothing) {
    // A fresh world for each busy status; in all three the confirm leaves the config unset, the
    // picker open and Connect showing.
    for (const auto status :
         {TunnelStatus::activating, TunnelStatus::deactivating, TunnelStatus::reasserting}) {
        test::LocationWorld world(catalogue());
        world.setStatus(status);
        auto view = world.open();
        click(*view, "country:AT");
        view->userDidConfirmNewLocation();
        EXPECT_FALSE(world.vpn.config.get().has_value());
        EXPECT_EQ(world.host.closes, 0);
        EXPECT_TRUE(view->continueButton->isVisible());
    }
}

TEST(LocationPicker, ConfirmAppliesTheCountryClickedInASearchAfterTheSearchIsCleared) {
    test::LocationWorld world(catalogue());
    world.vpn.setConfig(Config("DE", "Germany", std::nullopt, false)); // chosen far down the full list
    auto view = world.open();
    type(*view, "aus");
    // "aus" matches both Australia and Austria, and Australia is listed first.
    EXPECT_EQ(shown(*view), (Words{"country:AU", "country:AT"}));
    EXPECT_TRUE(view->clearSearchTextFieldButton->isVisible());
    click(*view, "country:AT");
    EXPECT_TRUE(countryRow(*view, "country:AT")->isItemSelected());

    // Clearing returns the full list with the automatic section on top. The choice made during the
    // search must survive the rebuild, and Germany, the config's location, must not take it back.
    view->clearSearchTextFieldButton->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->locationSearchTextField->text().isEmpty());
    EXPECT_FALSE(view->clearSearchTextFieldButton->isVisible());
    EXPECT_EQ(rowOf(*view, "section:Automatic location"), 0);
    EXPECT_TRUE(countryRow(*view, "country:AT")->isItemSelected());
    EXPECT_FALSE(countryRow(*view, "country:DE")->isItemSelected());

    view->userDidConfirmNewLocation();
    EXPECT_EQ(world.vpn.config.get(), Config("AT", "Austria", std::nullopt, false));
    EXPECT_EQ(world.host.closes, 1);
}

// The list refreshed when the picker opened may arrive after the user's click.
TEST(LocationPicker, AServerListArrivingAfterAClickKeepsTheClickedChoice) {
    // Holding the answer lets the click land first; the list rebuilt from the late answer must
    // keep Austria rather than go back to the config's choice.
    test::LocationWorld world(catalogue());
    world.service.holdAnswers = true;
    auto view = world.open();
    click(*view, "country:AT");
    world.service.answerHeld();
    QCoreApplication::processEvents();
    EXPECT_TRUE(countryRow(*view, "country:AT")->isItemSelected());
    view->userDidConfirmNewLocation();
    EXPECT_EQ(world.vpn.config.get(), Config("AT", "Austria", std::nullopt, false));
}

// With no match the table still has two rows, though shown lists none. Neither a click on row 0
// nor a direct userDidClickInTable(0) may choose anything or reveal Connect.
TEST(LocationPicker, SearchWithoutAMatchLeavesTheEmptyRowsAndIgnoresClicks) {
    test::LocationWorld world(catalogue());
    auto view = world.open();
    type(*view, "atlantis");
    EXPECT_TRUE(shown(*view).empty());
    ASSERT_EQ(view->numberOfRows(), 2);
    auto* noMatch = view->findChild<QLabel*>("noMatchLabel");
    ASSERT_NE(noMatch, nullptr);
    EXPECT_TRUE(noMatch->isVisible());
    EXPECT_TRUE(noMatch->text().contains("atlantis"));
    test::clickAt(view->rowView(0), QPoint(5, 5));
    view->userDidClickInTable(0);
    EXPECT_FALSE(view->continueButton->isVisible());
    EXPECT_EQ(view->model().choice(), HVLocationChoice::automatic());

    // Emptying the field by hand brings the full list back.
    for (int i = 0; i < 8; ++i) {
        test::pressKey(view->locationSearchTextField, Qt::Key_Backspace);
    }
    QCoreApplication::processEvents();
    // Full list again: "section:All" is at row 2, after the automatic header and its row.
    EXPECT_EQ(rowOf(*view, "section:All"), 2);
    EXPECT_FALSE(view->clearSearchTextFieldButton->isVisible());
    EXPECT_FALSE(noMatch->isVisible());
}

// Connect goes to the chosen location: while a search hides it, Connect would go somewhere the user
// cannot see, so it waits until the choice is listed again or another is clicked.
TEST(LocationPicker, ConnectIsOfferedOnlyWhileTheChoiceIsListed) {
    test::LocationWorld world(catalogue());
    auto view = world.open();
    click(*view, "country:AT");
    ASSERT_TRUE(view->continueButton->isVisible());
    EXPECT_TRUE(view->continueButton->isEnabled());

    // Only enabled is checked here: while the search hides Austria, Connect cannot be pressed.
    type(*view, "atlantis");
    EXPECT_FALSE(view->continueButton->isEnabled()) << "no match, yet Connect would go to Austria";
    for (int i = 0; i < 8; ++i) {
        test::pressKey(view->locationSearchTextField, Qt::Key_Backspace);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->continueButton->isEnabled());

    // "ger" lists Germany but not Austria; Connect stays disabled until Germany is clicked, and
    // Germany is then what it applies.
    type(*view, "ger");
    EXPECT_FALSE(view->continueButton->isEnabled()) << "Austria is not among the rows";
    click(*view, "country:DE");
    EXPECT_TRUE(view->continueButton->isEnabled());
    view->continueButton->click();
    EXPECT_EQ(world.vpn.config.get(), Config("DE", "Germany", std::nullopt, false));
}

// Under state selection the US, with two states, expands rather than being selectable and hides
// its star; Canada, with one, acts like a plain country.
TEST(LocationPicker, CountriesWithTwoOrMoreStatesExpandAndCollapseUnderStateSelection) {
    test::LocationWorld world(catalogue());
    world.catalogue.setIsStateSelection(true);
    auto view = world.open();
    auto* us = countryRow(*view, "country:US");
    ASSERT_NE(us, nullptr);
    EXPECT_TRUE(us->canItemExpand());
    EXPECT_FALSE(us->favouriteButton->isVisible());
    EXPECT_TRUE(us->expandButton->isVisible());
    EXPECT_FALSE(view->shouldSelectRow(rowOf(*view, "country:US")));
    auto* canada = countryRow(*view, "country:CA");
    EXPECT_FALSE(canada->canItemExpand());
    EXPECT_TRUE(canada->favouriteButton->isVisible());
    EXPECT_FALSE(canada->expandButton->isVisible());
    EXPECT_TRUE(view->shouldSelectRow(rowOf(*view, "country:CA")));

    // The click expands the US. The five rows from it are the country, its automatic row, its
    // states CA before NY, then Australia, the next country; the child rows are 42 high.
    click(*view, "country:US");
    const int us_ = rowOf(*view, "country:US");
    const Words rows = shown(*view);
    ASSERT_LE(us_ + 5, static_cast<int>(rows.size()));
    EXPECT_EQ(Words(rows.begin() + us_, rows.begin() + us_ + 5),
              (Words{"country:US", "automatic:US", "state:US/CA", "state:US/NY", "country:AU"}));
    EXPECT_EQ(view->heightOfRow(us_ + 1), 42);
    EXPECT_EQ(view->heightOfRow(us_ + 2), 42);
    // The country's own automatic row is set in like its states, under the country.
    QCoreApplication::processEvents();
    auto* compact = countryRow(*view, "automatic:US");
    auto* california = stateRow(*view, "state:US/CA");
    ASSERT_TRUE(compact && california);
    // A state reads by its name (a bare "CA" under a country reads as Canada); its code stays the
    // identifier a choice is made by.
    EXPECT_EQ(california->stateNameLabel->text(), "California");
    EXPECT_EQ(california->itemIdentifier(), "CA");
    EXPECT_EQ(stateRow(*view, "state:US/NY")->stateNameLabel->text(), "New York");
    EXPECT_EQ(compact->containerView->geometry().left(), california->containerView->geometry().left());
    EXPECT_GT(compact->containerView->geometry().left(),
              countryRow(*view, "country:US")->containerView->geometry().left());
    EXPECT_TRUE(countryRow(*view, "country:US")->isItemExpanded());
    EXPECT_FALSE(view->continueButton->isVisible()); // expanding picks nothing
    EXPECT_EQ(view->model().choice(), HVLocationChoice::automatic());

    // A second click collapses the US, which removes its automatic row and still chooses nothing.
    click(*view, "country:US");
    EXPECT_EQ(rowOf(*view, "automatic:US"), -1);
    EXPECT_EQ(view->model().choice(), HVLocationChoice::automatic());

    // Switching state selection off elsewhere rebuilds the open list: no country expands any more.
    click(*view, "country:US");
    world.catalogue.setIsStateSelection(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowOf(*view, "automatic:US"), -1);
    EXPECT_FALSE(countryRow(*view, "country:US")->canItemExpand());
    EXPECT_TRUE(view->shouldSelectRow(rowOf(*view, "country:US")));
}

// Connected to Austria, choosing Austria again hides Connect, while automatic counts as another
// location. Once inactive, even Austria offers Connect.
TEST(LocationPicker, WhileConnectedConfirmIsOfferedOnlyForAnotherLocation) {
    test::LocationWorld world(catalogue());
    world.vpn.setConfig(Config("AT", "Austria", std::nullopt, false));
    world.setStatus(TunnelStatus::active);
    auto view = world.open();
    EXPECT_TRUE(countryRow(*view, "country:AT")->isItemSelected());
    click(*view, "country:DE");
    EXPECT_TRUE(view->continueButton->isVisible());
    click(*view, "country:AT");
    EXPECT_FALSE(view->continueButton->isVisible());
    click(*view, "automatic");
    EXPECT_TRUE(view->continueButton->isVisible());

    world.setStatus(TunnelStatus::inactive);
    click(*view, "country:AT");
    EXPECT_TRUE(view->continueButton->isVisible());
}

// A second click on the chosen row must not rebuild the list. The row, held by a QPointer,
// survives the deferred deletes that sendPostedEvents runs and is still the widget at Austria's
// index.
TEST(LocationPicker, ClickingTheChosenRowAgainKeepsTheRowsOnScreen) {
    test::LocationWorld world(catalogue());
    auto view = world.open();
    click(*view, "country:AT");
    QPointer<QWidget> before = view->rowView(rowOf(*view, "country:AT"));
    click(*view, "country:AT");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(before.isNull());
    EXPECT_EQ(view->rowView(rowOf(*view, "country:AT")), before.data());
}

TEST(LocationPicker, StarStarsTheNearestServerOrUnstarsTheFirstStarredOne) {
    test::LocationWorld world(catalogue());
    world.core.settings.set(HVFavoritesStore::kSettingsKey, std::vector<std::string>{"at-2", "at-1"});
    auto view = world.open();
    EXPECT_EQ(rowOf(*view, "favorite:at-1"), 3); // one row for Austria, from its first server

    // Austria has starred servers, so the press takes one off: at-1, the first Austrian server
    // listed, even though at-2 is stored first.
    countryRow(*view, "country:AT")->favouriteButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->favoritesStore().favorites(), (std::vector<std::string>{"at-2"}));
    EXPECT_EQ(rowOf(*view, "favorite:at-2"), 3);
    // Austria still has a starred server: its star under "All" stays on.
    EXPECT_EQ(countryRow(*view, "country:AT")->favouriteImageName(), "ios_favourites");

    countryRow(*view, "country:AT")->favouriteButton->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->favoritesStore().favorites().empty());
    EXPECT_EQ(rowOf(*view, "section:Favorites"), -1);

    // With nothing starred, the press stars Austria's nearest server, at-2, and writes it to
    // settings.
    countryRow(*view, "country:AT")->favouriteButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->favoritesStore().favorites(), (std::vector<std::string>{"at-2"}));
    EXPECT_EQ(world.core.settings.textList(HVFavoritesStore::kSettingsKey),
              (std::vector<std::string>{"at-2"}));
    auto* favorite = countryRow(*view, "favorite:at-2");
    EXPECT_EQ(favorite->serverNameLabel->text(), "Austria");
    // A favourite row shows its star, and its star takes the location off the favourites.
    EXPECT_TRUE(favorite->favouriteButton->isVisible());
    EXPECT_EQ(favorite->favouriteImageName(), "ios_favourites");
    // The favourite row's own star takes Austria off, and with no favourites left the section
    // goes.
    favorite->favouriteButton->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->favoritesStore().favorites().empty());
    EXPECT_EQ(rowOf(*view, "section:Favorites"), -1);
}

// A location's star is the same wherever its row stands: starred from "All", its row there shows the
// star on and offers to remove it, as its favourite row does, and a second press takes it off.
TEST(LocationPicker, AStarredLocationShowsItsStarInEverySection) {
    // expand holds rows clicked before the star, row is the row starred, and favorite is the
    // favourite row it must produce.
    struct Case {
        const char* name;
        bool stateSelection;
        Words expand; // clicked first
        std::string row;
        std::string favorite;
    };
    for (const Case& c : {Case{"country", false, {}, "country:DE", "favorite:de-1"},
                          Case{"country with one state", true, {}, "country:CA", "favorite:ca-on"},
                          Case{"state", true, {"country:US"}, "state:US/CA", "favorite:us-ca"}}) {
        SCOPED_TRACE(c.name);
        test::LocationWorld world(catalogue());
        world.catalogue.setIsStateSelection(c.stateSelection);
        auto view = world.open();
        for (const auto& word : c.expand)
            click(*view, word);
        // Looks the row up again on each call, because a star press may rebuild the list and
        // replace its widgets; gives null when no location row is found.
        const auto star = [&](const std::string& word) {
            auto* row = qobject_cast<ui::HVLocationRowBase*>(view->rowView(rowOf(*view, word)));
            return row ? row->favouriteButton : nullptr;
        };
        ASSERT_TRUE(star(c.row));
        EXPECT_EQ(star(c.row)->accessibleName(), "Add to favorites");
        star(c.row)->click();
        QCoreApplication::processEvents();
        ASSERT_GE(rowOf(*view, c.favorite), 0);
        // Both the starred row and its new favourite row must show the star on and offer removal.
        for (const auto& word : {c.row, c.favorite}) {
            SCOPED_TRACE(word);
            auto* row = qobject_cast<ui::HVLocationRowBase*>(view->rowView(rowOf(*view, word)));
            ASSERT_TRUE(row);
            EXPECT_TRUE(row->isItemFavorite());
            EXPECT_EQ(row->favouriteImageName(), "ios_favourites");
            EXPECT_EQ(row->favouriteButton->accessibleName(), "Remove from favorites");
        }
        star(c.row)->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(view->favoritesStore().favorites().empty());
        EXPECT_EQ(rowOf(*view, c.favorite), -1);
        EXPECT_EQ(star(c.row)->accessibleName(), "Add to favorites");
    }
}

// au-ca shares the state code CA and is nearer than us-ca, so the California star must still
// choose the US server.
TEST(LocationPicker, StateStarsStayWithinTheirCountryAndFavouritesShowTheirState) {
    auto servers = catalogue();
    servers.push_back(locationServer("au-ca", "AU", "Australia", "CA", 1.0)); // nearer, another country
    test::LocationWorld world(servers);
    world.catalogue.setIsStateSelection(true);
    auto view = world.open();
    click(*view, "country:US");
    stateRow(*view, "state:US/CA")->favouriteButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->favoritesStore().favorites(), (std::vector<std::string>{"us-ca"}));
    // The favourite row of a state reads as the state code, then the country code.
    EXPECT_EQ(countryRow(*view, "favorite:us-ca")->serverNameLabel->text(), "CA, US");

    // The star of a state's favourite row is that state's, not the first starred one of its country.
    stateRow(*view, "state:US/NY")->favouriteButton->click();
    QCoreApplication::processEvents();
    // With both US states starred, this press removes us-ca and leaves us-ny.
    countryRow(*view, "favorite:us-ca")->favouriteButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->favoritesStore().favorites(), (std::vector<std::string>{"us-ny"}));
}

// A star press during a search updates the row in place: the same widget survives the deferred
// deletes, and the filtered rows are unchanged.
TEST(LocationPicker, StarWhileASearchIsShownChangesOnlyThatStar) {
    test::LocationWorld world(catalogue());
    auto view = world.open();
    type(*view, "aus");
    QPointer<ui::HVCountryItemTableRow> austria = countryRow(*view, "country:AT");
    austria->favouriteButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(austria.isNull());
    EXPECT_EQ(view->rowView(rowOf(*view, "country:AT")), austria.data());
    EXPECT_EQ(austria->favouriteImageName(), "ios_favourites");
    EXPECT_EQ(view->favoritesStore().favorites(), (std::vector<std::string>{"at-2"}));
    EXPECT_EQ(shown(*view), (Words{"country:AU", "country:AT"}));
}

// The chosen row shows its check mark beside its star, which stays and still stars or un-stars it.
TEST(LocationRows, TheChosenRowKeepsItsStar) {
    test::LocationWorld world(catalogue());
    world.vpn.setConfig(Config("AT", "Austria", std::nullopt, false));
    auto view = world.open();
    auto* austria = countryRow(*view, "country:AT");
    EXPECT_TRUE(austria->showsChosenMark());
    // Chosen but not starred: the check mark shows with the star off.
    EXPECT_EQ(austria->favouriteImageName(), "ios_favourites_off");
    EXPECT_FALSE(countryRow(*view, "country:DE")->showsChosenMark());
    austria->favouriteButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->favoritesStore().favorites(), (std::vector<std::string>{"at-2"}));
    austria = countryRow(*view, "country:AT"); // the list is made anew
    EXPECT_TRUE(austria->showsChosenMark());
    EXPECT_EQ(austria->favouriteImageName(), "ios_favourites");
    // The automatic rows carry no star.
    EXPECT_EQ(countryRow(*view, "automatic")->favouriteImageName(), "");
}

// Rows built without a location: pressing the star leaves it off and the identifier stays empty.
TEST(LocationRows, AStarWithoutItsLocationChangesNothing) {
    ui::HVCountryItemTableRow country;
    country.setIsItemFavorite(false);
    country.didToggleFavorite();
    EXPECT_FALSE(country.isItemFavorite());
    EXPECT_EQ(country.itemIdentifier(), "");
    ui::HVStateItemTableRow state;
    state.setIsItemFavorite(false);
    state.didToggleFavorite();
    EXPECT_FALSE(state.isItemFavorite());
    EXPECT_EQ(state.itemIdentifier(), "");
}

TEST(LocationRows, TheirArtworkShips) {
    // The rows pick these by a name held in a variable, where the resource check cannot see them.
    for (const char* name : {"check", "ios_favourites", "ios_favourites_off", "selected_automatic"}) {
        EXPECT_TRUE(ui::HVImages::exists(name)) << name;
    }
    EXPECT_TRUE(ui::HVColors::find("LocationSelected").has_value());
}

} // namespace
} // namespace hv
