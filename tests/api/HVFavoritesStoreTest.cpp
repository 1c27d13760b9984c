/*
 * Tests a favourites store that keeps server identifiers as a text list under the "favorites" key
 * of a settings file. Toggling adds or removes an identifier and writes the list through, while
 * setFavorites changes only the list in memory. Each test builds the store over a SettingsStore on
 * a file in a fresh temporary folder. onDisk reads that file through a second, separate
 * SettingsStore, so it sees only what was actually written. Values under the key that are not a
 * list of texts load as no favourites.
 */
#include "api/HVFavoritesStore.h"

#include "TempDir.h"
#include "common/SettingsStore.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace hv {
namespace {

namespace fs = std::filesystem;
using Server = ServersQuery::Data::Server;

Server server(const std::string& id) {
    // Only the identifier differs between servers made here, so every favourite check in these
    // tests turns on the id alone.
    return Server(id, "key", "198.51.100.1", Json(), "online", std::nullopt);
}

class HVFavoritesStoreTest : public ::testing::Test {
protected:
    // What another process (or the next launch) reads from the file.
    std::optional<std::vector<std::string>> onDisk() const {
        return SettingsStore(file_).textList("favorites");
    }

    TempDir folder_;
    // onDisk gives no value while nothing has been written under the key, which the last test
    // relies on.
    fs::path file_ = folder_.path / "settings.json";
};

TEST_F(HVFavoritesStoreTest, TogglingAppendsThenRemovesAndTheListSurvivesARestart) {
    {
        // Made inside a block so that store and settings are gone before the relaunch below reads
        // the file afresh.
        SettingsStore settings(file_);
        HVFavoritesStore store(settings);
        EXPECT_TRUE(store.favorites().empty());
        store.toggleFavoriteServer(server("de-1"));
        store.toggleFavoriteServer(server("us-2"));
        store.toggleFavoriteServer(server("fr-3"));
        EXPECT_EQ(onDisk(), (std::vector<std::string>{"de-1", "us-2", "fr-3"}));
        // Toggling an id that is present removes it and keeps the others in order: de-1, us-2,
        // fr-3 becomes de-1, fr-3.
        store.toggleFavoriteServer(server("us-2"));
        EXPECT_EQ(onDisk(), (std::vector<std::string>{"de-1", "fr-3"}));
    }
    SettingsStore relaunched(file_);
    HVFavoritesStore store(relaunched);
    EXPECT_EQ(store.favorites(), (std::vector<std::string>{"de-1", "fr-3"}));
    EXPECT_TRUE(store.isFavoriteServer(server("fr-3")));
    EXPECT_FALSE(store.isFavoriteServer(server("us-2")));
    EXPECT_FALSE(store.isFavoriteServer(server("FR-3"))); // identifiers compare exactly
}

TEST_F(HVFavoritesStoreTest, OneToggleRemovesEveryCopyOfAStoredDuplicate) {
    SettingsStore settings(file_);
    // Written straight through SettingsStore, not through the store, to seed a duplicate "a"; one
    // toggle then turns a, b, a, c into b, c and writes that.
    settings.set("favorites", std::vector<std::string>{"a", "b", "a", "c"});
    HVFavoritesStore store(settings);
    store.toggleFavoriteServer(server("a"));
    EXPECT_EQ(store.favorites(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(HVFavoritesStoreTest, RemoveAllLeavesTheKeyHoldingAnEmptyList) {
    SettingsStore settings(file_);
    HVFavoritesStore store(settings);
    store.toggleFavoriteServer(server("a"));
    store.removeAll();
    EXPECT_TRUE(store.favorites().empty());
    SettingsStore reread(file_);
    // The key is kept holding an empty list rather than removed, so its kind is still TextList.
    EXPECT_EQ(reread.kind("favorites"), SettingsStore::Kind::TextList);
    EXPECT_EQ(reread.textList("favorites"), std::vector<std::string>{});
}

TEST_F(HVFavoritesStoreTest, AStoredValueThatIsNoListOfTextsMeansNoFavourites) {
    SettingsStore settings(file_);
    // A single text, then an integer, then no key at all: each loads as an empty list.
    settings.set("favorites", std::string("de-1"));
    EXPECT_TRUE(HVFavoritesStore(settings).favorites().empty());
    settings.set("favorites", std::int64_t{7});
    EXPECT_TRUE(HVFavoritesStore(settings).favorites().empty());
    settings.remove("favorites");
    EXPECT_TRUE(HVFavoritesStore(settings).favorites().empty());
}

TEST_F(HVFavoritesStoreTest, ReplacingTheListInMemoryWritesNothing) {
    SettingsStore settings(file_);
    HVFavoritesStore store(settings);
    store.setFavorites({"x"});
    EXPECT_TRUE(store.isFavoriteServer(server("x")));
    // The file holds no favorites entry, so onDisk yields no value.
    EXPECT_FALSE(onDisk());
}

} // namespace
} // namespace hv
