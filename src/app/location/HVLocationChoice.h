#pragma once

#include "api/HVFavoritesStore.h"
#include "app/location/HVLocationTableItem.h"
#include "vpn/HVVPNManagerConfig.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hv {

// What the user picked in the location picker: the automatic location, a country, or a state of a
// country. The picker keeps the item itself rather than a row number, so a choice survives searches
// and rebuilds of the list.
struct HVLocationChoice {
    enum class Kind { automatic, country, state };
    Kind kind = Kind::automatic;
    std::string countryCode;
    std::string stateCode; // only for a state

    static HVLocationChoice automatic() { return {}; }
    static HVLocationChoice country(std::string code) { return {Kind::country, std::move(code), {}}; }
    static HVLocationChoice state(std::string countryCode, std::string stateCode) {
        return {Kind::state, std::move(countryCode), std::move(stateCode)};
    }
    // The picker starts from the chosen location's country; without one, the automatic location.
    static HVLocationChoice fromConfig(const std::optional<HVVPNManagerConfig>& config);
    // What a click on the row of `item` picks; nothing for a section title. A favourite picks its
    // country as the catalogue lists it (the automatic location when the catalogue has none).
    static std::optional<HVLocationChoice> forItem(const HVLocationTableItem& item,
                                                   const std::vector<HVLocationCountryModel>& data);

    // The row identifier the choice stands for: a country code, a state code, absent for automatic.
    std::optional<std::string> identifier() const;

    friend bool operator==(const HVLocationChoice&, const HVLocationChoice&) = default;
};

// Whether the row of `item` shows the chosen look. A favourite row shows it for its data centre's
// country, or for its state within that country; never for the automatic location.
bool isChosen(const HVLocationTableItem& item, const HVLocationChoice& choice);

// Whether a click on a row with this choice picks the location already in use (then there is nothing
// to confirm while connected). `rowIsAutomatic`: the row is one of the automatic rows.
bool standsForChosenLocation(const HVLocationChoice& clicked, bool rowIsAutomatic,
                             const std::optional<HVVPNManagerConfig>& chosen);

// The servers of a country, or of a state within its country, in catalogue order.
std::vector<const HVServer*> serversOfLocation(const std::vector<HVServer>& servers,
                                               const std::string& countryCode,
                                               const std::optional<std::string>& state);
// The nearest first: ascending data-centre distance, none counting as infinitely far, ties in order.
const HVServer* nearestServer(const std::vector<const HVServer*>& servers);

// The location handed to the connection controller: the data centre of the chosen country's (or state's)
// nearest server, with a state only when a state was chosen; the automatic location when the choice is
// automatic or nothing matches.
HVVPNManagerConfig configForChoice(const HVLocationChoice& choice, const std::vector<HVServer>& servers);

// The server a star click on a location toggles: its first starred server (un-starring it), else its
// nearest server (starring it); none when the location has no servers.
std::optional<HVServer> favoriteToToggle(const std::vector<HVServer>& servers,
                                         const HVFavoritesStore& favorites, const std::string& countryCode,
                                         const std::optional<std::string>& state);

// The locations that have a starred server: a country, and a state within its country. A row's star
// shows what a click on it does, and the click takes off the favourites the first starred server of
// such a location (favoriteToToggle).
class HVStarredLocations {
public:
    HVStarredLocations() = default;
    // The starred servers, each looked up by its identifier; an identifier no longer in the catalogue
    // (nothing found) stars nothing.
    template <typename Lookup> HVStarredLocations(const HVFavoritesStore& favorites, Lookup findServer) {
        for (const auto& id : favorites.favorites())
            if (const std::optional<HVServer> server = findServer(id))
                add(*server);
    }
    void add(const HVServer& server);
    bool country(const std::string& countryCode) const { return countries_.contains(countryCode); }
    bool state(const std::string& countryCode, const std::string& state) const {
        return states_.contains({countryCode, state});
    }

private:
    std::set<std::string> countries_;
    std::set<std::pair<std::string, std::string>> states_;
};

} // namespace hv
