#pragma once
// The user's favourite servers: their identifiers, in the order they were marked, kept whole under the
// settings key "favorites". Each owner (a location view) has its own store read from the key; the last
// writer wins. Not thread-safe: used from the main thread.

#include "api/ServersQuery.h"

#include <string>
#include <vector>

namespace hv {

class SettingsStore;

class HVFavoritesStore {
public:
    static constexpr const char* kSettingsKey = "favorites";

    // Reads the list from `settings` (the standard store by default); a missing key or one that holds
    // anything but a list of texts gives no favourites.
    HVFavoritesStore();
    explicit HVFavoritesStore(SettingsStore& settings);

    const std::vector<std::string>& favorites() const { return favorites_; }
    // Replaces the list in memory only; nothing is written.
    void setFavorites(std::vector<std::string> favorites) { favorites_ = std::move(favorites); }

    // Exact comparison of the server's id with the stored identifiers.
    bool isFavoriteServer(const ServersQuery::Data::Server& server) const;
    // Removes every copy of the server's id, or appends it once; then writes the whole list.
    void toggleFavoriteServer(const ServersQuery::Data::Server& server);
    // Empties the list and writes the empty list (the key stays).
    void removeAll();

private:
    void write();

    SettingsStore& settings_;
    std::vector<std::string> favorites_;
};

} // namespace hv
