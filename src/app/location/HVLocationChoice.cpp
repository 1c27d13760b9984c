/*
 * Translates between picker rows, the user's location choice and the connection record. forItem
 * turns a clicked row into a choice, and isChosen and standsForChosenLocation compare rows and
 * choices with the location in use. configForChoice resolves a choice into a data centre through
 * serversOfLocation and nearestServer. favoriteToToggle and HVStarredLocations use the same
 * location matching for the star on country and state rows.
 */
#include "app/location/HVLocationChoice.h"

#include "app/location/HVLocationListBuilder.h"

#include <limits>

namespace hv {

HVLocationChoice HVLocationChoice::fromConfig(const std::optional<HVVPNManagerConfig>& config) {
    // Only the country carries over: a record with a state still starts the picker at its country,
    // and one without a country code starts at automatic.
    if (config && config->countryCode) {
        return country(*config->countryCode);
    }
    return automatic();
}

std::optional<HVLocationChoice> HVLocationChoice::forItem(const HVLocationTableItem& item,
                                                          const std::vector<HVLocationCountryModel>& data) {
    struct Visitor {
        const std::vector<HVLocationCountryModel>& data;
        std::optional<HVLocationChoice> operator()(const HVLocationTableItemSection&) const {
            return std::nullopt;
        }
        std::optional<HVLocationChoice> operator()(const HVLocationTableItemCountry& item) const {
            return country(item.country.code);
        }
        std::optional<HVLocationChoice> operator()(const HVLocationTableItemState& item) const {
            return state(item.countryCode, item.state.code);
        }
        std::optional<HVLocationChoice> operator()(const HVLocationTableItemFavorite& item) const {
            const auto* found = countryOfFavorite(data, item.server);
            // When countryOfFavorite finds no catalogue country for the server, the click picks
            // the automatic location rather than nothing.
            return found ? country(found->code) : automatic();
        }
        std::optional<HVLocationChoice> operator()(const HVLocationTableItemAutomatic& item) const {
            // An automatic row tied to a country picks that country, so it compares equal to the
            // country's own row.
            return item.country ? country(item.country->code) : automatic();
        }
    };
    return std::visit(Visitor{data}, item);
}

std::optional<std::string> HVLocationChoice::identifier() const {
    // A state choice is identified by its state code alone, without its country.
    switch (kind) {
    case Kind::country:
        return countryCode;
    case Kind::state:
        return stateCode;
    case Kind::automatic:
        break;
    }
    return std::nullopt;
}

bool isChosen(const HVLocationTableItem& item, const HVLocationChoice& choice) {
    struct Visitor {
        const HVLocationChoice& choice;
        bool operator()(const HVLocationTableItemSection&) const { return false; }
        bool operator()(const HVLocationTableItemCountry& item) const {
            return choice == HVLocationChoice::country(item.country.code);
        }
        bool operator()(const HVLocationTableItemState& item) const {
            return choice == HVLocationChoice::state(item.countryCode, item.state.code);
        }
        // A favourite stands for its data centre's country, or its state within that country. The
        // automatic location is none of them: compared by bare codes, a favourite without a state
        // looked chosen beside "Fastest", and one in California when Canada ("CA") was chosen.
        bool operator()(const HVLocationTableItemFavorite& item) const {
            const auto datacenter = item.server.datacenter();
            if (!datacenter || choice.kind == HVLocationChoice::Kind::automatic ||
                datacenter->country() != choice.countryCode)
                return false;
            // Example: chosen state US/"CA" and a favourite whose data centre is in the US with
            // state "CA". The countries match, the kind is state and the states match, so the
            // result is true. With chosen country "CA", the country test already fails.
            return choice.kind == HVLocationChoice::Kind::country || datacenter->state() == choice.stateCode;
        }
        bool operator()(const HVLocationTableItemAutomatic& item) const {
            return item.country ? choice == HVLocationChoice::country(item.country->code)
                                : choice.kind == HVLocationChoice::Kind::automatic;
        }
    };
    return std::visit(Visitor{choice}, item);
}

bool standsForChosenLocation(const HVLocationChoice& clicked, bool rowIsAutomatic,
                             const std::optional<HVVPNManagerConfig>& chosen) {
    if (!chosen) {
        return false;
    }
    // An automatic row matches an automatic record even when the row carries a country.
    if (chosen->isAutomatic && rowIsAutomatic) {
        return true;
    }
    switch (clicked.kind) {
    case HVLocationChoice::Kind::country:
        // A country click ignores the record's state: a record for US with state "CA" and a click
        // on US give true.
        return chosen->countryCode == clicked.countryCode;
    case HVLocationChoice::Kind::state:
        return chosen->countryCode == clicked.countryCode && chosen->state == clicked.stateCode;
    case HVLocationChoice::Kind::automatic:
        break;
    }
    return false;
}

std::vector<const HVServer*> serversOfLocation(const std::vector<HVServer>& servers,
                                               const std::string& countryCode,
                                               const std::optional<std::string>& state) {
    std::vector<const HVServer*> found;
    for (const auto& server : servers) {
        const auto datacenter = server.datacenter();
        // An absent state matches every server of the country; servers without a data centre never
        // match. The pointers refer into `servers`, which must outlive the result unchanged.
        if (datacenter && datacenter->country() == countryCode && (!state || datacenter->state() == state)) {
            found.push_back(&server);
        }
    }
    return found;
}

const HVServer* nearestServer(const std::vector<const HVServer*>& servers) {
    constexpr double infinitelyFar = std::numeric_limits<double>::infinity();
    const HVServer* best = nullptr;
    double bestDistance = infinitelyFar;
    for (const auto* server : servers) {
        const auto datacenter = server->datacenter();
        const double distance = datacenter ? datacenter->distance().value_or(infinitelyFar) : infinitelyFar;
        // The first server is always taken, even at infinite distance, and only a strictly smaller
        // distance replaces it. Distances none, 300, 300, 120 pick the fourth; none, none picks
        // the first. An empty list gives null.
        if (!best || distance < bestDistance) {
            best = server;
            bestDistance = distance;
        }
    }
    return best;
}

HVVPNManagerConfig configForChoice(const HVLocationChoice& choice, const std::vector<HVServer>& servers) {
    if (choice.kind == HVLocationChoice::Kind::automatic) {
        return HVVPNManagerConfig::automatic();
    }
    const auto state = choice.kind == HVLocationChoice::Kind::state
                           ? std::optional<std::string>(choice.stateCode)
                           : std::nullopt;
    const HVServer* nearest = nearestServer(serversOfLocation(servers, choice.countryCode, state));
    if (!nearest) {
        return HVVPNManagerConfig::automatic();
    }
    // The dereference holds because serversOfLocation keeps only servers that have a data centre.
    HVVPNManagerConfig config(*nearest->datacenter(), false);
    // The record says what was chosen: a country keeps no state of its nearest data centre, or it
    // would be named as that state once the picker lists states.
    if (choice.kind == HVLocationChoice::Kind::country)
        config.state.reset();
    return config;
}

std::optional<HVServer> favoriteToToggle(const std::vector<HVServer>& servers,
                                         const HVFavoritesStore& favorites, const std::string& countryCode,
                                         const std::optional<std::string>& state) {
    const auto candidates = serversOfLocation(servers, countryCode, state);
    for (const auto* server : candidates) {
        // When several servers of the location are starred, catalogue order decides which one is
        // un-starred.
        if (favorites.isFavoriteServer(*server)) {
            return *server;
        }
    }
    // With no starred server, the nearest one is offered for starring.
    if (const auto* nearest = nearestServer(candidates)) {
        return *nearest;
    }
    return std::nullopt;
}

void HVStarredLocations::add(const HVServer& server) {
    const auto datacenter = server.datacenter();
    if (!datacenter)
        return;
    // A server with a state stars both its country and the country-state pair; one without a data
    // centre stars nothing. The sets keep repeats once.
    countries_.insert(datacenter->country());
    if (const auto state = datacenter->state())
        states_.insert({datacenter->country(), *state});
}

} // namespace hv
