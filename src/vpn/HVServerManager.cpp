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

namespace hv {

namespace {
constexpr double infinitelyFar = std::numeric_limits<double>::infinity();

struct SortKey {
    std::string countryName; // "-" without data centre
    std::optional<std::string> country;
};

SortKey sortKey(const ServersQuery::Data::Server& server) {
    const auto datacenter = server.datacenter();
    if (!datacenter) {
        return {"-", std::nullopt};
    }
    return {datacenter->countryName(), datacenter->country()};
}

// Stable order by name (UTF-8 bytes compare in code point order), then the first server of the
// given country in front.
std::vector<std::size_t> countryOrder(const std::vector<const std::string*>& names,
                                      const std::vector<const std::optional<std::string>*>& codes,
                                      const std::string& alwaysOnTop) {
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *names[a] < *names[b]; });
    const auto top = std::find_if(order.begin(), order.end(), [&](std::size_t i) {
        return codes[i]->has_value() && **codes[i] == alwaysOnTop;
    });
    if (top != order.end()) {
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
        keys.push_back(sortKey(server));
    }
    std::vector<const std::string*> names;
    std::vector<const std::optional<std::string>*> codes;
    for (const auto& key : keys) {
        names.push_back(&key.countryName);
        codes.push_back(&key.country);
    }
    std::vector<ServersQuery::Data::Server> sorted;
    sorted.reserve(servers.size());
    for (const std::size_t i : countryOrder(names, codes, alwaysOnTop)) {
        sorted.push_back(servers[i]);
    }
    return sorted;
}

HVServerManager::HVServerManager(HVServerDatalayer& datalayer, SettingsStore& settings,
                                 CrashReporter& crashReporter, HVKeyManager& keyManager,
                                 StatusSource tunnelStatus)
    : isStateSelectionPublisher(settings.boolean(stateSelectionKey).value_or(false)), datalayer_(datalayer),
      settings_(settings), crashReporter_(crashReporter), keyManager_(keyManager),
      tunnelStatus_(std::move(tunnelStatus)) {
    automaticServer.set(loadLastConnectedAutomaticServer());
}

bool HVServerManager::isStateSelection() const {
    return settings_.boolean(stateSelectionKey).value_or(false);
}

void HVServerManager::setIsStateSelection(bool value) {
    isStateSelectionPublisher.set(value);
    settings_.set(stateSelectionKey, value);
}

void HVServerManager::setServers(std::vector<Server> servers) {
    servers_ = std::move(servers);
    entries_.clear();
    entries_.reserve(servers_.size());
    byId_.clear();
    byCountry_.clear();
    byState_.clear();
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const auto& server = servers_[i];
        byId_.try_emplace(server.id(), i);
        Entry entry;
        if (const auto datacenter = server.datacenter()) {
            entry.hasDatacenter = true;
            entry.country = datacenter->country();
            entry.countryName = datacenter->countryName();
            entry.state = datacenter->state();
            entry.distance = datacenter->distance().value_or(infinitelyFar);
            byCountry_[entry.country].push_back(i);
            if (entry.state) {
                byState_[*entry.state].push_back(i);
            }
        } else {
            entry.countryName = "-";
            entry.distance = infinitelyFar;
        }
        entries_.push_back(std::move(entry));
    }
    std::vector<const std::string*> names;
    std::vector<std::optional<std::string>> codes;
    names.reserve(entries_.size());
    codes.reserve(entries_.size());
    for (const auto& entry : entries_) {
        names.push_back(&entry.countryName);
        codes.push_back(entry.hasDatacenter ? std::optional<std::string>(entry.country) : std::nullopt);
    }
    std::vector<const std::optional<std::string>*> codePointers;
    codePointers.reserve(codes.size());
    for (const auto& code : codes) {
        codePointers.push_back(&code);
    }
    groupByCountry(countryOrder(names, codePointers, topCountryCode));
}

void HVServerManager::refreshServers(HVErrorsCompletion completion, bool reproduceKeyIfEmpty) {
    logDebug("Refreshing servers");
    datalayer_.servers([this, completion = std::move(completion),
                        reproduceKeyIfEmpty](HVDatalayerResult<std::optional<ServersQuery::Data>> result) {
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
            if (auto list = std::move(*result.value()).servers()) {
                setServers(std::move(*list));
            }
        }
        if (!servers_.empty()) {
            if (completion) {
                completion(std::nullopt);
            }
            return;
        }
        if (!reproduceKeyIfEmpty) {
            refreshServers(completion, true);
            return;
        }
        const TunnelStatus status = tunnelStatus_ ? tunnelStatus_() : TunnelStatus::inactive;
        if (status == TunnelStatus::inactive) {
            // An empty list for this device may mean the service no longer knows its key.
            keyManager_.reGenerateAndUpdatePublicKey(completion);
            return;
        }
        if (completion) {
            completion(ApiErrors{toApiError(HVServerManagerError::missingServers)});
        }
    });
}

std::optional<HVServerManager::Server> HVServerManager::findServer(const std::string& serverId) const {
    const auto it = byId_.find(serverId);
    if (it == byId_.end()) {
        return std::nullopt;
    }
    return servers_[it->second];
}

std::vector<const HVServerManager::Server*>
HVServerManager::findServers(const std::string& countryCode) const {
    std::vector<const Server*> found;
    if (const auto it = byCountry_.find(countryCode); it != byCountry_.end()) {
        found.reserve(it->second.size());
        for (const std::size_t i : it->second) {
            found.push_back(&servers_[i]);
        }
    }
    return found;
}

std::vector<const HVServerManager::Server*>
HVServerManager::findServersByState(const std::string& state) const {
    std::vector<const Server*> found;
    if (const auto it = byState_.find(state); it != byState_.end()) {
        found.reserve(it->second.size());
        for (const std::size_t i : it->second) {
            found.push_back(&servers_[i]);
        }
    }
    return found;
}

std::optional<HVServerManager::Server>
HVServerManager::nearest(const std::vector<std::size_t>* indices) const {
    if (!indices || indices->empty()) {
        return std::nullopt;
    }
    // The first of the smallest distances: ties keep catalogue order, unknown distances come last.
    std::size_t best = indices->front();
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
    for (const std::size_t i : order) {
        const Entry& entry = entries_[i];
        if (!entry.hasDatacenter) {
            continue;
        }
        const auto [it, inserted] = countryIndex.try_emplace(entry.country, countries.size());
        if (inserted) {
            HVLocationCountryModel country{entry.country, entry.countryName, {}};
            if (entry.state) {
                country.states.push_back({*entry.state});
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
            states.push_back({*entry.state});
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
