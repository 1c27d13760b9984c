/*
 * Keeps the favourite server ids in favorites_, loaded once from the settings at construction;
 * every change through toggleFavoriteServer or removeAll rewrites the whole list under
 * kSettingsKey, while lookups read only the list in memory.
 */
#include "api/HVFavoritesStore.h"

#include "common/SettingsStore.h"

#include <algorithm>

namespace hv {

HVFavoritesStore::HVFavoritesStore() : HVFavoritesStore(SettingsStore::standard()) {}

HVFavoritesStore::HVFavoritesStore(SettingsStore& settings) : settings_(settings) {
    favorites_ = settings_.textList(kSettingsKey).value_or(std::vector<std::string>{});
}

bool HVFavoritesStore::isFavoriteServer(const ServersQuery::Data::Server& server) const {
    return std::find(favorites_.begin(), favorites_.end(), server.id()) != favorites_.end();
}

void HVFavoritesStore::toggleFavoriteServer(const ServersQuery::Data::Server& server) {
    const std::string id = server.id();
    if (isFavoriteServer(server)) {
        // std::erase removes every equal entry, so a list holding duplicates of the id loses them
        // all at once.
        std::erase(favorites_, id);
    } else {
        favorites_.push_back(id);
    }
    write();
}

void HVFavoritesStore::removeAll() {
    favorites_.clear();
    write();
}

void HVFavoritesStore::write() {
    settings_.set(kSettingsKey, favorites_);
}

} // namespace hv
