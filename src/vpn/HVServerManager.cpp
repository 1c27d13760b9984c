/*
 * Holds the server catalogue and answers lookups on it from indexes rebuilt whenever the list is
 * replaced. setServers stores the list, then builds per-server entries and id, country and state
 * maps whose string views point into the stored records. It finally builds the country grouping
 * from the name ordering in countryOrder. refreshServers fetches a new list through the data
 * layer; when the list stays empty it retries once and may hand over to key regeneration. The
 * state-selection flag and the last automatic choice are read from and written to the settings
 * store.
 */
#include "vpn/HVServerManager.h"

#include "common/Log.h"
#include "common/SettingsStore.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManagerError.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace hv {

namespace {
// A missing distance becomes infinity, so with a strict comparison such a server wins only when
// every candidate lacks a distance.
constexpr double infinitelyFar = std::numeric_limits<double>::infinity();

// A server's place in the country grouping.
struct SortKey {
    std::string_view countryName; // "-" without data centre
    std::optional<std::string_view> country;
};

SortKey sortKey(const ServersQuery::Data::Server::Place& place) {
    // Servers without a data centre share the name "-" and have no code, so they sort together and
    // never match alwaysOnTop.
    if (!place.hasDatacenter) {
        return {"-", std::nullopt};
    }
    return {place.countryName, place.country};
}

// Stable order by name (UTF-8 bytes compare in code point order), then the first server of the
// given country in front. Only the distinct names are sorted, and the servers are then placed by their
// name's rank: a catalogue has far fewer countries than servers, and comparing the servers' own names
// would reach all over the records' memory again and again.
std::vector<std::size_t> countryOrder(const std::vector<SortKey>& keys, std::string_view alwaysOnTop) {
    // Example: for the names France, -, Austria, France, the distinct names get ids 0, 1 and 2 in
    // first-seen order, and nameOf is [0, 1, 2, 0]. Sorting then gives the ranks - 0, Austria 1,
    // France 2.
    std::unordered_map<std::string_view, std::size_t> nameIds;
    std::vector<std::string_view> names;
    std::vector<std::size_t> nameOf(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [it, inserted] = nameIds.try_emplace(keys[i].countryName, names.size());
        if (inserted) {
            names.push_back(keys[i].countryName);
        }
        nameOf[i] = it->second;
    }
    std::vector<std::size_t> byName(names.size());
    std::iota(byName.begin(), byName.end(), std::size_t{0});
    std::sort(byName.begin(), byName.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    std::vector<std::size_t> rankOf(names.size());
    for (std::size_t rank = 0; rank < byName.size(); ++rank) {
        rankOf[byName[rank]] = rank;
    }
    // A counting sort by rank, stable by construction: next[r] is where the next server of rank r goes.
    std::vector<std::size_t> next(names.size() + 1, 0);
    // Counts go one slot up, so after the prefix sum next[r] is the number of servers of lower
    // rank. In the example the counts [0, 1, 1, 2] become [0, 1, 2, 4].
    for (const std::size_t name : nameOf) {
        ++next[rankOf[name] + 1];
    }
    std::partial_sum(next.begin(), next.end(), next.begin());
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Each server goes to its rank's next free slot in input order, which keeps the sort
        // stable. The example yields the order [1, 2, 0, 3].
        order[next[rankOf[nameOf[i]]]++] = i;
    }
    const auto top = std::find_if(order.begin(), order.end(), [&](std::size_t i) {
        return keys[i].country.has_value() && *keys[i].country == alwaysOnTop;
    });
    if (top != order.end()) {
        // Rotating one step moves only the first matching server to the front and shifts the
        // servers before it back by one, keeping their order.
        std::rotate(order.begin(), top, top + 1);
    }
    return order;
}
} // namespace

std::vector<ServersQuery::Data::Server> defaultSorting(const std::vector<ServersQuery::Data::Server>& servers,
                                                       const std::string& alwaysOnTop) {
    std::vector<SortKey> keys;
    keys.reserve(servers.size());
    for (const auto& server : servers) {
        keys.push_back(sortKey(server.place()));
    }
    std::vector<ServersQuery::Data::Server> sorted;
    sorted.reserve(servers.size());
    // Copies each server in the computed order; the input is left untouched.
    for (const std::size_t i : countryOrder(keys, alwaysOnTop)) {
        sorted.push_back(servers[i]);
    }
    return sorted;
}

// The publisher starts from the stored flag, or false when nothing is stored.
HVServerManager::HVServerManager(HVServerDatalayer& datalayer, SettingsStore& settings,
                                 CrashReporter& crashReporter, HVKeyManager& keyManager,
                                 StatusSource tunnelStatus)
    : isStateSelectionPublisher(settings.boolean(stateSelectionKey).value_or(false)), datalayer_(datalayer),
      settings_(settings), crashReporter_(crashReporter), keyManager_(keyManager),
      tunnelStatus_(std::move(tunnelStatus)) {
    automaticServer.set(loadLastConnectedAutomaticServer());
}

bool HVServerManager::isStateSelection() const {
    // Reads the store on each call rather than the published value.
    return settings_.boolean(stateSelectionKey).value_or(false);
}

void HVServerManager::setIsStateSelection(bool value) {
    isStateSelectionPublisher.set(value);
    settings_.set(stateSelectionKey, value);
}

void HVServerManager::setServers(std::vector<Server> servers) {
    // The index refers into the records, so it goes before the records it refers to.
    entries_.clear();
    byId_.clear();
    byCountry_.clear();
    byState_.clear();
    servers_ = std::move(servers);
    entries_.reserve(servers_.size());
    byId_.reserve(servers_.size());
    std::vector<SortKey> keys;
    keys.reserve(servers_.size());
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const auto place = servers_[i].place();
        // try_emplace keeps the first position for a repeated id, so findServer returns the
        // earliest such server.
        byId_.try_emplace(place.id, i);
        // Only data-centre servers are indexed by country and state, so findServers and the
        // fastest-server finders never return the others.
        if (place.hasDatacenter) {
            byCountry_[place.country].push_back(i);
            if (place.state) {
                byState_[*place.state].push_back(i);
            }
        }
        const SortKey key = sortKey(place);
        entries_.push_back({place.hasDatacenter, place.country, key.countryName, place.state,
                            place.distance.value_or(infinitelyFar)});
        keys.push_back(key);
    }
    // The grouping is rebuilt here in the same order as defaultSorting, with US on top, so
    // serversGroupedByCountry only copies it.
    groupByCountry(countryOrder(keys, topCountryCode));
}

void HVServerManager::refreshServers(HVErrorsCompletion completion, bool reproduceKeyIfEmpty) {
    logDebug("Refreshing servers");
    datalayer_.servers([this, completion = std::move(completion),
                        reproduceKeyIfEmpty](HVDatalayerResult<std::optional<ServersQuery::Data>> result) {
        // On failure the held list is kept, and the errors go to the completion after logging and
        // reporting.
        if (result.isError()) {
            const std::string errors = describe(result.errors());
            logDebug("Refresh Servers -> Refreshing servers -> Failed : " + errors);
            crashReporter_.logError("VPN Tunnel Manager", 1014,
                                    "Refresh Servers -> Refreshing servers -> Failed: " + errors);
            if (completion) {
                completion(result.errors());
            }
            return;
        }
        if (result.value()) {
            // A successful answer without a list leaves the held one in place; a list, even an
            // empty one, replaces it.
            if (auto list = std::move(*result.value()).servers()) {
                setServers(std::move(*list));
            }
        }
        // Success is judged on the held list, so an answer without a list still succeeds while an
        // earlier list is held.
        if (!servers_.empty()) {
            if (completion) {
                completion(std::nullopt);
            }
            return;
        }
        if (!reproduceKeyIfEmpty) {
            // The first empty result asks once more with reproduceKeyIfEmpty set, passing on a
            // copy of the completion.
            refreshServers(completion, true);
            return;
        }
        // Without a status source the tunnel counts as inactive, so key regeneration is chosen.
        const TunnelStatus status = tunnelStatus_ ? tunnelStatus_() : TunnelStatus::inactive;
        if (status == TunnelStatus::inactive) {
            // An empty list for this device may mean the service no longer knows its key.
            keyManager_.reGenerateAndUpdatePublicKey(completion);
            return;
        }
        if (completion) {
            // With a tunnel in use the key is left alone, and the answer is a single
            // missingServers error.
            completion(ApiErrors{toApiError(HVServerManagerError::missingServers)});
        }
    });
}

std::optional<HVServerManager::Server> HVServerManager::findServer(const std::string& serverId) const {
    const auto it = byId_.find(serverId);
    if (it == byId_.end()) {
        return std::nullopt;
    }
    // Returns a copy, unlike findServers, so the result stays valid after the list is replaced.
    return servers_[it->second];
}

std::vector<const HVServerManager::Server*> HVServerManager::serversAt(const ServerIndex& index,
                                                                       const std::string& key) const {
    std::vector<const Server*> found;
    if (const auto it = index.find(key); it != index.end()) {
        found.reserve(it->second.size());
        for (const std::size_t i : it->second) {
            found.push_back(&servers_[i]);
        }
    }
    return found;
}

std::vector<const HVServerManager::Server*>
HVServerManager::findServers(const std::string& countryCode) const {
    return serversAt(byCountry_, countryCode);
}

std::vector<const HVServerManager::Server*>
HVServerManager::findServersByState(const std::string& state) const {
    return serversAt(byState_, state);
}

std::optional<HVServerManager::Server>
HVServerManager::nearest(const std::vector<std::size_t>* indices) const {
    if (!indices || indices->empty()) {
        return std::nullopt;
    }
    // The first of the smallest distances: ties keep catalogue order, unknown distances come last.
    std::size_t best = indices->front();
    // Example: with the distances 7, 3, 3 the first 3 is picked, because strict less-than keeps
    // the earlier of equal distances.
    for (const std::size_t i : *indices) {
        if (entries_[i].distance < entries_[best].distance) {
            best = i;
        }
    }
    return servers_[best];
}

std::optional<HVServerManager::Server>
HVServerManager::findFastestServerByCountry(const std::string& countryCode) const {
    const auto it = byCountry_.find(countryCode);
    // An unknown code passes a null pointer, which nearest answers with nothing.
    return nearest(it == byCountry_.end() ? nullptr : &it->second);
}

std::optional<HVServerManager::Server>
HVServerManager::findFastestServerByState(const std::string& state) const {
    const auto it = byState_.find(state);
    return nearest(it == byState_.end() ? nullptr : &it->second);
}

std::vector<HVLocationCountryModel> HVServerManager::serversGroupedByCountry() const {
    return countries_;
}

void HVServerManager::groupByCountry(const std::vector<std::size_t>& order) {
    std::vector<HVLocationCountryModel> countries;
    std::unordered_map<std::string_view, std::size_t> countryIndex;
    // Walking in sort order makes each country appear where its first server falls, named after
    // that server. A later server with the same code but another name joins that country.
    for (const std::size_t i : order) {
        const Entry& entry = entries_[i];
        if (!entry.hasDatacenter) {
            continue;
        }
        const auto [it, inserted] = countryIndex.try_emplace(entry.country, countries.size());
        if (inserted) {
            HVLocationCountryModel country{std::string(entry.country), std::string(entry.countryName), {}};
            // The first server's state seeds the list; later servers add a state only when its
            // code is not there yet.
            if (entry.state) {
                country.states.push_back({std::string(*entry.state)});
            }
            countries.push_back(std::move(country));
            continue;
        }
        if (!entry.state) {
            continue;
        }
        auto& states = countries[it->second].states;
        if (std::none_of(states.begin(), states.end(),
                         [&](const auto& s) { return s.code == *entry.state; })) {
            states.push_back({std::string(*entry.state)});
        }
    }
    countries_ = std::move(countries);
}

void HVServerManager::saveLastConnectedAutomaticServer() {
    const auto server = automaticServer.get();
    if (!server) {
        return;
    }
    const std::string json = server->encode();
    // Stored as the bytes of the JSON text, which loadLastConnectedAutomaticServer decodes back.
    settings_.set(automaticServerKey, SettingsStore::Bytes(json.begin(), json.end()));
}

std::optional<HVAutomaticSelectedServer> HVServerManager::loadLastConnectedAutomaticServer() const {
    const auto bytes = settings_.data(automaticServerKey);
    if (!bytes) {
        return std::nullopt;
    }
    return HVAutomaticSelectedServer::decode(std::string(bytes->begin(), bytes->end()));
}

} // namespace hv
