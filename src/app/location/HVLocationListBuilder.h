#pragma once
// Building the location list: the full list with its three sections (the automatic location, the
// user's favourites, every country with the expanded one's states) and the search result.

#include "api/HVFavoritesStore.h"
#include "app/location/HVLocationTableItem.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace hv {

namespace HVLocationSectionLabel {
inline constexpr const char* automatic = "Automatic location";
inline constexpr const char* favorites = "Favorites";
inline constexpr const char* all = "All";
} // namespace HVLocationSectionLabel

// Keeps the first server of each key, in order; two absent keys are equal, an absent and a present
// one are not. Compares with every kept key: meant for the few starred servers.
template <typename KeyOf> std::vector<HVServer> uniqued(const std::vector<HVServer>& servers, KeyOf keyOf) {
    std::vector<HVServer> kept;
    std::vector<std::optional<std::string>> keys;
    for (const auto& server : servers) {
        auto key = keyOf(server);
        bool seen = false;
        for (const auto& k : keys) {
            if (k == key) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            keys.push_back(std::move(key));
            kept.push_back(server);
        }
    }
    return kept;
}

// One row per starred country (per starred state with state selection), each the first starred
// server of it in catalogue order.
std::vector<HVLocationTableItem> getUserFavoritesTableItems(const std::vector<HVServer>& servers,
                                                            const HVFavoritesStore& favorites,
                                                            bool isStateSelection);

// Every country in catalogue order; with state selection, the expanded country (matched by code) is
// followed by its automatic row and its states in code order.
std::vector<HVLocationTableItem> getAllTableItems(const std::vector<HVLocationCountryModel>& data,
                                                  const std::optional<HVLocationCountryModel>& expanded,
                                                  bool isStateSelection);

// The whole list: "Automatic location" with its row always; "Favorites" and "All" when not empty.
std::vector<HVLocationTableItem> buildLocationList(const std::vector<HVServer>& servers,
                                                   const std::vector<HVLocationCountryModel>& data,
                                                   const HVFavoritesStore& favorites,
                                                   const std::optional<HVLocationCountryModel>& expanded,
                                                   bool isStateSelection);

// Country rows only: the countries whose name contains the text, letter case ignored, in name order.
std::vector<HVLocationTableItem> filteredItems(const std::vector<HVLocationCountryModel>& data,
                                               const QString& text);

// The countries' names folded for search, once per catalogue, so a keystroke only compares.
class HVLocationSearchIndex {
public:
    HVLocationSearchIndex() = default;
    explicit HVLocationSearchIndex(const std::vector<HVLocationCountryModel>& data);
    std::vector<HVLocationTableItem> filteredItems(const std::vector<HVLocationCountryModel>& data,
                                                   const QString& text) const;

private:
    std::vector<QString> foldedNames_;
    std::vector<std::size_t> byName_; // indices of data in name order
};

// The first country of the catalogue whose code is the server's data-centre country; none without a
// data centre or a match.
const HVLocationCountryModel* countryOfFavorite(const std::vector<HVLocationCountryModel>& data,
                                                const HVServer& server);

} // namespace hv
