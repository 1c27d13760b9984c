// The location list: the full list with its sections, the favourites it shows, the expanded country
// and the search over country names.
#include "app/location/HVLocationListModel.h"

#include "LocationCatalogue.h"
#include "TempDir.h"
#include "common/SettingsStore.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using Words = std::vector<std::string>;
using test::country;
using test::describe;
using test::locationServer;

// Fixture around one model: members are declared in the order they are built, since the settings
// file lives in `dir`, the favourites read `settings` and the model keeps `favorites`, so
// reordering them would hand a member an unbuilt neighbour.
class LocationList : public ::testing::Test {
public:
    // Each call sets the countries again and rebuilds with the given flag, so one test can compare
    // the state-selection list with the plain one on the same model.
    Words build(bool isStateSelection) {
        model.setCountries(countries);
        model.reloadAllServerData(isStateSelection);
        return describe(model.locationsToShow());
    }
    void star(std::vector<std::string> ids) { favorites.setFavorites(std::move(ids)); }

    TempDir dir;
    SettingsStore settings{dir.path / "settings.json"};
    HVFavoritesStore favorites{settings};
    std::vector<test::Server> servers;
    std::vector<HVLocationCountryModel> countries;
    // The model reads the catalogue through this lambda, which returns the fixture's own
    // `servers`; a test that assigns `servers` before `build` is what the next reload sees.
    HVLocationListModel model{[this]() -> const std::vector<test::Server>& { return servers; }, favorites};
};

// A starred identifier with no server behind it adds no Favorites section.
TEST_F(LocationList, EmptyCatalogueShowsOnlyTheAutomaticLocationAndTheTwoEmptyRows) {
    star({"gone"});
    EXPECT_EQ(build(false), (Words{"section:Automatic location", "automatic"}));
    // Four rows for two shown items: the two rows after the items hold no item and pick nothing.
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_NE(model.item(1), nullptr);
    EXPECT_EQ(model.item(2), nullptr);
    EXPECT_EQ(model.item(3), nullptr);
    EXPECT_FALSE(model.choiceForRow(0).has_value()); // a title picks nothing
    EXPECT_EQ(model.choiceForRow(1), HVLocationChoice::automatic());
    EXPECT_FALSE(model.choiceForRow(2).has_value());
    EXPECT_EQ(model.data(model.index(1), HVLocationListModel::RowIdentifierRole).toString(),
              "TableSectionAutomaticItem");
}

TEST_F(LocationList, CountriesFollowTheCatalogueAndOnlyTheExpandedOneListsItsStatesWithStateSelection) {
    countries = {country("US", "United States", {"NY", "CA", "TX"}), country("AT", "Austria"),
                 country("CA", "Canada", {"ON", "BC"})};
    // The expanded country is given under another name and with no states, yet its states still
    // appear in the lists below: the match is by code, and the states come from `countries`.
    model.setCurrentlyExpandedCountry(country("US", "United States (renamed)", {}));
    // States are listed by code (CA, NY, TX, not the given NY, CA, TX), after an automatic row for
    // the expanded country; countries keep catalogue order, and Canada, not expanded, shows none
    // of its states.
    EXPECT_EQ(build(true),
              (Words{"section:Automatic location", "automatic", "section:All", "country:US", "automatic:US",
                     "state:US/CA", "state:US/NY", "state:US/TX", "country:AT", "country:CA"}));
    EXPECT_EQ(build(false), (Words{"section:Automatic location", "automatic", "section:All", "country:US",
                                   "country:AT", "country:CA"}));
    // Without state selection, row 4 is the country row for AT (two fixed rows, the section All,
    // then US).
    EXPECT_EQ(model.data(model.index(4), HVLocationListModel::RowIdentifierRole).toString(),
              "TableSectionServerItem");

    build(true);
    // With state selection row 4 becomes the expanded country's automatic row, which has its own
    // identifier.
    EXPECT_EQ(model.data(model.index(4), HVLocationListModel::RowIdentifierRole).toString(),
              "HVCountryItemTableRow_compact");
    EXPECT_EQ(model.data(model.index(5), HVLocationListModel::RowIdentifierRole).toString(),
              "TableSectionServerSubitem");
    // A state row picks the state of its own country.
    EXPECT_EQ(model.choiceForRow(5), HVLocationChoice::state("US", "CA"));
    // The automatic row inside an expanded country picks the whole country, not the automatic
    // location.
    EXPECT_EQ(model.choiceForRow(4), HVLocationChoice::country("US"));
}

struct FavoriteCase {
    const char* name;
    std::vector<test::Server> servers;
    std::vector<std::string> starred;
    bool isStateSelection;
    Words favorites; // the rows of the section "Favorites", or empty when it is left out
};

class Favorites : public LocationList, public ::testing::WithParamInterface<FavoriteCase> {};

// Two fixed rows always lead; the section Favorites is expected only when the case lists rows for
// it.
TEST_P(Favorites, OneRowPerStarredLocationTakenFromTheFirstStarredServerInCatalogueOrder) {
    const auto& c = GetParam();
    servers = c.servers;
    star(c.starred);
    Words expected{"section:Automatic location", "automatic"};
    if (!c.favorites.empty()) {
        expected.push_back("section:Favorites");
        expected.insert(expected.end(), c.favorites.begin(), c.favorites.end());
    }
    EXPECT_EQ(build(c.isStateSelection), expected);
}

// Each case names its test instance; in the first, us-2 is starred first, but us-1 comes first in
// the catalogue and so stands for the United States.
INSTANTIATE_TEST_SUITE_P(
    LocationList, Favorites,
    ::testing::Values(
        FavoriteCase{"SameCountryGivesOneRow",
                     {locationServer("us-1", "US", "", "NY"), locationServer("us-2", "US", "", "CA")},
                     {"us-2", "us-1"},
                     false,
                     {"favorite:us-1"}},
        FavoriteCase{"DifferentStatesGiveTwoRowsWithStateSelection",
                     {locationServer("us-1", "US", "", "NY"), locationServer("us-2", "US", "", "CA")},
                     {"us-2", "us-1"},
                     true,
                     {"favorite:us-1", "favorite:us-2"}},
        FavoriteCase{"StatelessServersOfDifferentCountriesShareOneRowWithStateSelection",
                     {locationServer("at-1", "AT"), locationServer("de-1", "DE"),
                      locationServer("us-1", "US", "", "NY")},
                     {"de-1", "at-1", "us-1"},
                     true,
                     {"favorite:at-1", "favorite:us-1"}},
        FavoriteCase{"StatelessServersKeepTheirCountriesWithoutStateSelection",
                     {locationServer("at-1", "AT"), locationServer("de-1", "DE")},
                     {"de-1", "at-1"},
                     false,
                     {"favorite:at-1", "favorite:de-1"}},
        FavoriteCase{"StarredServerNoLongerInTheCatalogueGivesNoRow",
                     {locationServer("at-1", "AT")},
                     {"gone"},
                     false,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The search query is matched against names only, case-insensitively; the starred at-1 and the
// expanded country's states never appear among the results.
TEST_F(LocationList, SearchFindsCountryNamesInAnyCaseInNameOrderWithoutSectionsOrStates) {
    countries = {country("US", "United States", {"NY", "CA"}), country("GB", "United Kingdom"),
                 country("AT", "Austria"), country("AU", "Australia"), country("DE", "Germany")};
    servers = {locationServer("at-1", "AT")};
    star({"at-1"});
    model.setCountries(countries);
    model.setCurrentlyExpandedCountry(countries[0]);

    model.showSearchResult("KING");
    EXPECT_EQ(describe(model.locationsToShow()), (Words{"country:GB"}));
    // A country code is not searched: "us" finds the names that contain it, not "United States".
    model.showSearchResult("us");
    // Australia precedes Austria because results are sorted by name, not by the catalogue order of
    // the countries.
    EXPECT_EQ(describe(model.locationsToShow()), (Words{"country:AU", "country:AT"}));
    model.showSearchResult("united");
    EXPECT_EQ(describe(model.locationsToShow()), (Words{"country:GB", "country:US"}));

    model.showSearchResult("atlantis");
    EXPECT_TRUE(model.locationsToShow().empty());
    // No match leaves only the two trailing empty rows, so even row 0 picks nothing.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(model.choiceForRow(0).has_value());
}

TEST_F(LocationList, SearchFoldsLettersBeyondAscii) {
    countries = {country("AX", "Åland Islands"), country("TR", "Türkiye")};
    model.setCountries(countries);
    // The query is read as UTF-8 so that Å and Ü reach the model as single letters to be
    // case-folded.
    model.showSearchResult(QString::fromUtf8("ÅLAND"));
    EXPECT_EQ(describe(model.locationsToShow()), (Words{"country:AX"}));
    model.showSearchResult(QString::fromUtf8("TÜR"));
    EXPECT_EQ(describe(model.locationsToShow()), (Words{"country:TR"}));
}

// Row 4 is Germany: two fixed rows, the section All, Austria, then Germany.
TEST_F(LocationList, ChangingTheChoiceRepaintsTheRowsWithoutRebuildingThem) {
    countries = {country("AT", "Austria"), country("DE", "Germany")};
    build(false);
    int resets = 0;
    int changes = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    model.setChoice(HVLocationChoice::country("DE"));
    // Setting the same choice again emits nothing, which keeps the change count at one.
    model.setChoice(HVLocationChoice::country("DE"));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(model.data(model.index(4), HVLocationListModel::ChosenRole).toBool());
    EXPECT_FALSE(model.data(model.index(3), HVLocationListModel::ChosenRole).toBool());
    // The automatic row is not chosen once a country is.
    EXPECT_FALSE(model.data(model.index(1), HVLocationListModel::ChosenRole).toBool());
}

} // namespace
} // namespace hv
