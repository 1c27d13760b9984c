// What a pick in the location list turns into: the location handed to the orchestrator, the server a
// star toggles, and which rows show as chosen.
#include "app/location/HVLocationChoice.h"

#include "LocationCatalogue.h"
#include "TempDir.h"
#include "common/SettingsStore.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using test::country;
using test::locationServer;
using Config = HVVPNManagerConfig;

// "CA" is both a state of the United States and the code of Canada; "WA" a state of two countries.
const std::vector<test::Server> catalogue = {
    locationServer("us-ny", "US", "United States", "NY", 40.0),
    locationServer("us-wa-far", "US", "United States", "WA", 90.0),
    locationServer("au-wa", "AU", "Australia", "WA", 5.0),
    locationServer("us-wa-near", "US", "United States", "WA", 30.0),
    locationServer("ca-1", "CA", "Canada", "ON"),
    locationServer("ca-2", "CA", "Canada", "BC", 70.0),
    locationServer("de-1", "DE", "Germany", std::nullopt),
    locationServer("de-2", "DE", "Germany", std::nullopt),
};

struct ConfirmCase {
    const char* name;
    HVLocationChoice choice;
    Config expected;
};

class Confirm : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(Confirm, TheNearestServerOfTheChosenLocationGivesTheConfig) {
    EXPECT_EQ(configForChoice(GetParam().choice, catalogue), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    LocationChoice, Confirm,
    // A chosen country keeps no state of its nearest data centre: the record says what was chosen.
    ::testing::Values(ConfirmCase{"Country", HVLocationChoice::country("US"),
                                  Config("US", "United States", std::nullopt, false)},
                      // Without distances the first server of the country counts as nearest.
                      ConfirmCase{"CountryWithoutDistancesTakesTheFirst", HVLocationChoice::country("DE"),
                                  Config("DE", "Germany", std::nullopt, false)},
                      // Australia's WA is nearer, but the state belongs to the country it was picked in.
                      ConfirmCase{"StateWithinItsOwnCountry", HVLocationChoice::state("US", "WA"),
                                  Config("US", "United States", "WA", false)},
                      ConfirmCase{"SameStateCodeElsewhere", HVLocationChoice::state("AU", "WA"),
                                  Config("AU", "Australia", "WA", false)},
                      ConfirmCase{"Automatic", HVLocationChoice::automatic(), Config::automatic()},
                      ConfirmCase{"CountryWithoutServersFallsBackToAutomatic",
                                  HVLocationChoice::country("FR"), Config::automatic()},
                      ConfirmCase{"StateNotInThatCountryFallsBackToAutomatic",
                                  HVLocationChoice::state("CA", "NY"), Config::automatic()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocationChoice, AnUnknownDistanceCountsAsFarthest) {
    const HVServer* nearest = nearestServer(serversOfLocation(catalogue, "CA", std::nullopt));
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->id(), "ca-2");
}

TEST(LocationChoice, StarUnstarsTheFirstStarredServerOfTheLocationElseStarsItsNearest) {
    TempDir dir;
    SettingsStore settings{dir.path / "settings.json"};
    HVFavoritesStore favorites{settings};
    const auto toggled = [&](const std::string& code, std::optional<std::string> state = std::nullopt) {
        const auto server = favoriteToToggle(catalogue, favorites, code, state);
        return server ? server->id() : std::string("<none>");
    };
    EXPECT_EQ(toggled("US"), "us-wa-near");
    EXPECT_EQ(toggled("US", "WA"), "us-wa-near");
    EXPECT_EQ(toggled("AU", "WA"), "au-wa");
    EXPECT_EQ(toggled("FR"), "<none>");

    favorites.setFavorites({"us-wa-far", "us-ny"});
    EXPECT_EQ(toggled("US"), "us-ny"); // first in catalogue order, not in starring order
    EXPECT_EQ(toggled("US", "WA"), "us-wa-far");
    EXPECT_EQ(toggled("AU", "WA"), "au-wa"); // another country's WA star does not count
}

TEST(LocationChoice, ClicksPickTheRowsLocation) {
    const std::vector<HVLocationCountryModel> data = {country("US", "United States", {"NY", "WA"}),
                                                      country("CA", "Canada")};
    EXPECT_EQ(HVLocationChoice::forItem(HVLocationTableItemSection{"All"}, data), std::nullopt);
    EXPECT_EQ(HVLocationChoice::forItem(HVLocationTableItemAutomatic{}, data), HVLocationChoice::automatic());
    EXPECT_EQ(HVLocationChoice::forItem(HVLocationTableItemAutomatic{data[0]}, data),
              HVLocationChoice::country("US"));
    EXPECT_EQ(HVLocationChoice::forItem(HVLocationTableItemFavorite{catalogue[0]}, data),
              HVLocationChoice::country("US"));
    // A favourite whose country the list does not hold stands for no country.
    EXPECT_EQ(HVLocationChoice::forItem(HVLocationTableItemFavorite{catalogue[6]}, data),
              HVLocationChoice::automatic());
    EXPECT_EQ(HVLocationChoice::fromConfig(Config("US", "United States", "NY", false)),
              HVLocationChoice::country("US"));
    EXPECT_EQ(HVLocationChoice::fromConfig(Config::automatic()), HVLocationChoice::automatic());
    EXPECT_EQ(HVLocationChoice::fromConfig(std::nullopt), HVLocationChoice::automatic());
}

TEST(LocationChoice, ChosenLookMatchesStatesWithinTheirCountryAndFavouritesByIdentifier) {
    const auto us = country("US", "United States", {"CA", "NY"});
    const auto canada = country("CA", "Canada");
    const HVLocationTableItem californiaRow = HVLocationTableItemState{{"CA"}, "US"};
    const HVLocationTableItem canadaRow = HVLocationTableItemCountry{canada};
    const auto california = HVLocationChoice::state("US", "CA");

    EXPECT_TRUE(isChosen(californiaRow, california));
    EXPECT_FALSE(isChosen(canadaRow, california));
    EXPECT_FALSE(isChosen(HVLocationTableItemState{{"CA"}, "MX"}, california));
    EXPECT_TRUE(isChosen(canadaRow, HVLocationChoice::country("CA")));
    EXPECT_TRUE(isChosen(HVLocationTableItemAutomatic{us}, HVLocationChoice::country("US")));
    EXPECT_FALSE(isChosen(HVLocationTableItemAutomatic{us}, HVLocationChoice::automatic()));
    EXPECT_TRUE(isChosen(HVLocationTableItemAutomatic{}, HVLocationChoice::automatic()));

    // A favourite is chosen with its country, or its state within that country; never beside the
    // automatic location (it would show the check mark instead of its star), and a state's code is
    // not a country's.
    const HVLocationTableItem germanFavorite = HVLocationTableItemFavorite{catalogue[6]};
    const HVLocationTableItem newYorkFavorite = HVLocationTableItemFavorite{catalogue[0]};
    EXPECT_FALSE(isChosen(germanFavorite, HVLocationChoice::automatic()));
    EXPECT_TRUE(isChosen(germanFavorite, HVLocationChoice::country("DE")));
    EXPECT_FALSE(isChosen(newYorkFavorite, HVLocationChoice::automatic()));
    EXPECT_TRUE(isChosen(newYorkFavorite, HVLocationChoice::state("US", "NY")));
    EXPECT_FALSE(isChosen(newYorkFavorite, HVLocationChoice::state("US", "CA")));
    EXPECT_TRUE(isChosen(newYorkFavorite, HVLocationChoice::country("US")));
    EXPECT_FALSE(isChosen(newYorkFavorite, HVLocationChoice::country("NY")));
    EXPECT_FALSE(isChosen(HVLocationTableItemSection{"All"}, HVLocationChoice::automatic()));
}

TEST(LocationChoice, RowStandsForTheLocationInUse) {
    const Config california("US", "United States", "CA", false);
    EXPECT_TRUE(standsForChosenLocation(HVLocationChoice::country("US"), false, california));
    EXPECT_TRUE(standsForChosenLocation(HVLocationChoice::state("US", "CA"), false, california));
    EXPECT_FALSE(standsForChosenLocation(HVLocationChoice::state("MX", "CA"), false, california));
    EXPECT_FALSE(standsForChosenLocation(HVLocationChoice::country("CA"), false, california));
    EXPECT_FALSE(standsForChosenLocation(HVLocationChoice::automatic(), true, california));
    EXPECT_TRUE(standsForChosenLocation(HVLocationChoice::automatic(), true, Config::automatic()));
    EXPECT_FALSE(standsForChosenLocation(HVLocationChoice::country("US"), false, Config::automatic()));
    EXPECT_FALSE(standsForChosenLocation(HVLocationChoice::country("US"), false, std::nullopt));
}

} // namespace
} // namespace hv
