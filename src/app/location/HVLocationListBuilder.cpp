/*
 * Turns the catalogue's countries, its servers and the favourites store into the flat row list of
 * the location picker, and answers country searches. buildLocationList joins three parts: a fixed
 * automatic section, the favourite rows from getUserFavoritesTableItems, and the country rows from
 * getAllTableItems. getUserFavoritesTableItems keeps one server per location through uniqued.
 * getAllTableItems opens the expanded country into its automatic row and its states.
 * HVLocationSearchIndex lowercases the names and orders them once, so that each search only runs
 * substring checks. rowIdentifier maps each row kind to the identifier of the view that draws it.
 */
#include "app/location/HVLocationListBuilder.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace hv {

// Country and favourite rows share the server item view. An automatic row that carries a country,
// the one inside an expanded country, gets the compact view; the top automatic row gets the full
// one.
const char* rowIdentifier(const HVLocationTableItem& item) {
    using namespace HVLocationRowIdentifier;
    struct Visitor {
        const char* operator()(const HVLocationTableItemSection&) const { return HVTableSectionHeaderView; }
        const char* operator()(const HVLocationTableItemCountry&) const {
            return HVTableSectionServerItemView;
        }
        const char* operator()(const HVLocationTableItemState&) const {
            return HVTableSectionServerSubitemView;
        }
        const char* operator()(const HVLocationTableItemFavorite&) const {
            return HVTableSectionServerItemView;
        }
        const char* operator()(const HVLocationTableItemAutomatic& automatic) const {
            return automatic.country ? HVTableSectionAutomaticItemViewCompact
                                     : HVTableSectionAutomaticItemView;
        }
    };
    return std::visit(Visitor{}, item);
}

std::vector<HVLocationTableItem> getUserFavoritesTableItems(const std::vector<HVServer>& servers,
                                                            const HVFavoritesStore& favorites,
                                                            bool isStateSelection) {
    std::vector<HVLocationTableItem> items;
    // Returns before building the set when nothing is starred, so the result is empty.
    if (favorites.favorites().empty()) {
        return items;
    }
    // A set, so that walking a large catalogue stays linear however many stars there are.
    const std::unordered_set<std::string> starred(favorites.favorites().begin(), favorites.favorites().end());
    std::vector<HVServer> starredServers;
    for (const auto& server : servers) {
        if (starred.contains(server.id())) {
            starredServers.push_back(server);
        }
    }
    // The location key is the data-centre state with state selection and the country otherwise.
    // Every server without a data centre gets the absent key, and so does any state-less server
    // under state selection, so at most one of them survives uniqued.
    const auto key = [isStateSelection](const HVServer& server) -> std::optional<std::string> {
        const auto datacenter = server.datacenter();
        if (!datacenter) {
            return std::nullopt;
        }
        return isStateSelection ? datacenter->state() : std::optional<std::string>(datacenter->country());
    };
    // uniqued keeps the first server of each key. Starred servers US-1, US-2 and DE-1, in that
    // catalogue order, give the rows US-1 and DE-1.
    for (auto& server : uniqued(starredServers, key)) {
        items.emplace_back(HVLocationTableItemFavorite{std::move(server)});
    }
    return items;
}

std::vector<HVLocationTableItem> getAllTableItems(const std::vector<HVLocationCountryModel>& data,
                                                  const std::optional<HVLocationCountryModel>& expanded,
                                                  bool isStateSelection) {
    std::vector<HVLocationTableItem> items;
    // Reserves one row per country; the expanded country's extra rows grow the vector beyond that.
    items.reserve(data.size());
    for (const auto& country : data) {
        items.emplace_back(HVLocationTableItemCountry{country});
        // Only state selection expands a country, and the match is by code alone. A copy of the
        // country taken before the catalogue changed still expands the current entry.
        if (!isStateSelection || !expanded || expanded->code != country.code) {
            continue;
        }
        // Under the expanded country, its automatic row comes before its states.
        items.emplace_back(HVLocationTableItemAutomatic{country});
        // Sorts a copy so that the catalogue's own order is untouched. The stable sort keeps
        // catalogue order among states with equal codes.
        std::vector<HVLocationStateModel> states = country.states;
        std::stable_sort(states.begin(), states.end(),
                         [](const auto& a, const auto& b) { return a.code < b.code; });
        for (auto& state : states) {
            items.emplace_back(HVLocationTableItemState{std::move(state), country.code});
        }
    }
    return items;
}

std::vector<HVLocationTableItem> buildLocationList(const std::vector<HVServer>& servers,
                                                   const std::vector<HVLocationCountryModel>& data,
                                                   const HVFavoritesStore& favorites,
                                                   const std::optional<HVLocationCountryModel>& expanded,
                                                   bool isStateSelection) {
    std::vector<HVLocationTableItem> items;
    // The automatic section and its row always come first, even with no servers and no countries.
    items.emplace_back(HVLocationTableItemSection{HVLocationSectionLabel::automatic});
    items.emplace_back(HVLocationTableItemAutomatic{});
    auto favoriteItems = getUserFavoritesTableItems(servers, favorites, isStateSelection);
    // A section title is added only above rows, so an empty section never shows a bare header.
    // With no favourites and no countries, the list holds just the two automatic rows.
    if (!favoriteItems.empty()) {
        items.emplace_back(HVLocationTableItemSection{HVLocationSectionLabel::favorites});
        std::move(favoriteItems.begin(), favoriteItems.end(), std::back_inserter(items));
    }
    auto countryItems = getAllTableItems(data, expanded, isStateSelection);
    if (!countryItems.empty()) {
        items.emplace_back(HVLocationTableItemSection{HVLocationSectionLabel::all});
        std::move(countryItems.begin(), countryItems.end(), std::back_inserter(items));
    }
    return items;
}

HVLocationSearchIndex::HVLocationSearchIndex(const std::vector<HVLocationCountryModel>& data) {
    foldedNames_.reserve(data.size());
    for (const auto& country : data) {
        // Names are folded once here, so a search does not lowercase every name on each keystroke.
        foldedNames_.push_back(QString::fromStdString(country.name).toLower());
    }
    // byName_ starts as 0..n-1 and is then sorted by the raw name bytes. Names Peru, Chile and
    // Austria give {2, 1, 0}. Because bytes are compared, uppercase letters sort before lowercase
    // ones.
    byName_.resize(data.size());
    std::iota(byName_.begin(), byName_.end(), std::size_t{0});
    // UTF-8 bytes compare in code point order.
    std::stable_sort(byName_.begin(), byName_.end(),
                     [&data](std::size_t a, std::size_t b) { return data[a].name < data[b].name; });
}

std::vector<HVLocationTableItem>
HVLocationSearchIndex::filteredItems(const std::vector<HVLocationCountryModel>& data,
                                     const QString& text) const {
    // The query is folded the same way as the names, so the case-sensitive contains check ignores
    // letter case. Empty text is contained in every name, so it returns all countries in name
    // order.
    const QString folded = text.toLower();
    std::vector<HVLocationTableItem> items;
    for (const std::size_t i : byName_) {
        // Indices past the end of the given data are skipped. A default-constructed index has no
        // indices, so it yields no rows.
        if (i < data.size() && foldedNames_[i].contains(folded, Qt::CaseSensitive)) {
            items.emplace_back(HVLocationTableItemCountry{data[i]});
        }
    }
    return items;
}

std::vector<HVLocationTableItem> filteredItems(const std::vector<HVLocationCountryModel>& data,
                                               const QString& text) {
    // Builds the index and then drops it, so every call folds and sorts all the names again.
    return HVLocationSearchIndex(data).filteredItems(data, text);
}

const HVLocationCountryModel* countryOfFavorite(const std::vector<HVLocationCountryModel>& data,
                                                const HVServer& server) {
    const auto datacenter = server.datacenter();
    if (!datacenter) {
        return nullptr;
    }
    const std::string code = datacenter->country();
    // A linear scan that returns the first country with that code. The pointer points into `data`
    // and is valid only while that vector is not changed.
    const auto it = std::find_if(data.begin(), data.end(), [&](const auto& c) { return c.code == code; });
    return it == data.end() ? nullptr : &*it;
}

} // namespace hv
