#pragma once

#include "api/ServersQuery.h"
#include "common/Observable.h"
#include "vpn/HVAutomaticSelectedServer.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVLocationCountryModel.h"
#include "vpn/TunnelStatus.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv {

class CrashReporter;
class HVKeyManager;
class HVServerDatalayer;
class SettingsStore;

// The servers in the order of the country grouping: stably by data-centre country name (a server
// without data centre counts as "-"; names compared code point by code point), then the first server
// whose country code is exactly `alwaysOnTop` moved to the front (only that one server).
std::vector<ServersQuery::Data::Server> defaultSorting(const std::vector<ServersQuery::Data::Server>& servers,
                                                       const std::string& alwaysOnTop);

// The catalogue of VPN servers: the last list the service gave, grouped into countries and states for
// the location screens, with finders for a country's or a state's servers and the nearest of them.
// It also keeps the last automatic choice ("HVAutomaticSelectedServer") and publishes the
// state-selection setting ("com.halvern.macos.stateSelection").
//
// Lookups work on an index built once per list, so they stay cheap for large lists. Main thread
// only; completions run on the main thread.
class HVServerManager {
public:
    using Server = ServersQuery::Data::Server;
    using StatusSource = std::function<TunnelStatus()>;

    static constexpr const char* automaticServerKey = "HVAutomaticSelectedServer";
    static constexpr const char* stateSelectionKey = "com.halvern.macos.stateSelection";
    static constexpr const char* topCountryCode = "US";

    HVServerManager(HVServerDatalayer& datalayer, SettingsStore& settings, CrashReporter& crashReporter,
                    HVKeyManager& keyManager, StatusSource tunnelStatus = {});

    // The connection controller is made after the catalogue, so its status is plugged in afterwards.
    void setTunnelStatusSource(StatusSource tunnelStatus) { tunnelStatus_ = std::move(tunnelStatus); }

    // The state-selection setting as a published value, and the last automatic choice.
    Observable<bool> isStateSelectionPublisher;
    Observable<std::optional<HVAutomaticSelectedServer>> automaticServer;

    bool isStateSelection() const;
    // Publishes the new value first, then stores it.
    void setIsStateSelection(bool value);

    // The last server list received, in the service's order.
    const std::vector<Server>& servers() const { return servers_; }
    // Replaces the list (and its index).
    void setServers(std::vector<Server> servers);

    // Fetches the list and replaces the held one when the answer carries a list. An empty list is asked
    // for once more; still empty, the key pair is renewed when no tunnel is in use (its result is the
    // answer), else the answer is [missingServers]. A failed request keeps the old list.
    void refreshServers(HVErrorsCompletion completion, bool reproduceKeyIfEmpty = false);

    std::optional<Server> findServer(const std::string& serverId) const;
    // The servers of a country (exact code) or of a state (any country), in catalogue order. The
    // pointers are into servers(): valid until the list is next replaced, so copy what must outlive
    // a refresh.
    std::vector<const Server*> findServers(const std::string& countryCode) const;
    std::vector<const Server*> findServersByState(const std::string& state) const;
    // The nearest matching server (smallest distance; none counts as infinitely far; ties keep
    // catalogue order), or nothing when nothing matches.
    std::optional<Server> findFastestServerByCountry(const std::string& countryCode) const;
    std::optional<Server> findFastestServerByState(const std::string& state) const;

    // Countries in the order of their first server ("US" first when present), each named after its
    // first server, with distinct states in the order of their first server. Servers without data
    // centre belong to no country. Built once per list: the screens ask for it often.
    std::vector<HVLocationCountryModel> serversGroupedByCountry() const;

    // Stores the held automatic choice; without one the stored record stays.
    void saveLastConnectedAutomaticServer();
    // The stored choice; nothing when missing or undecodable.
    std::optional<HVAutomaticSelectedServer> loadLastConnectedAutomaticServer() const;

private:
    // A server's fields the lookups use, referring into its record in servers_.
    struct Entry {
        bool hasDatacenter = false;
        std::string_view country;
        std::string_view countryName;
        std::optional<std::string_view> state;
        double distance = 0;
    };
    std::optional<Server> nearest(const std::vector<std::size_t>* indices) const;
    using ServerIndex = std::unordered_map<std::string_view, std::vector<std::size_t>>;
    std::vector<const Server*> serversAt(const ServerIndex& index, const std::string& key) const;
    void groupByCountry(const std::vector<std::size_t>& order);

    HVServerDatalayer& datalayer_;
    SettingsStore& settings_;
    CrashReporter& crashReporter_;
    HVKeyManager& keyManager_;
    StatusSource tunnelStatus_;

    std::vector<Server> servers_;
    std::vector<Entry> entries_;
    std::vector<HVLocationCountryModel> countries_; // the grouping, built with the index
    // Keys refer into servers_, like entries_.
    std::unordered_map<std::string_view, std::size_t> byId_;
    ServerIndex byCountry_;
    ServerIndex byState_;
};

} // namespace hv
