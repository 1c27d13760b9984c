#pragma once

#include "api/ServersQuery.h"
#include "vpn/HVDataCenterModel.h"
#include "vpn/HVErrorsCompletion.h"
#include "vpn/HVTunnelConfiguration.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class CrashReporter;
class HVKeyManager;
class HVServerDatalayer;
class HVServerManager;

// Turns the servers of one country into candidate tunnel configurations by asking the service for
// tunnel details for every one of them at once, and makes the automatic choice: the nearest data
// centre, whose whole country becomes the candidate list and is remembered as the catalogue's
// automatic server.
//
// Every value of a tunnel-details answer (keys, addresses, DNS servers) is checked before it enters
// a configuration; a server with a bad value is skipped with a logged error, like one that does not
// answer. Main thread only; the data layer answers there, so the gathered lists need no lock.
class HVTunnelCandidates {
public:
    using Server = ServersQuery::Data::Server;
    using ConfigurationCompletion =
        std::function<void(std::optional<HVTunnelConfiguration>, std::optional<ApiErrors>)>;
    using ConfigurationsCompletion =
        std::function<void(std::vector<HVTunnelConfiguration>, std::optional<ApiErrors>)>;
    using ServerCompletion = std::function<void(std::optional<Server>, std::optional<ApiErrors>)>;
    using TunnelCompletion =
        std::function<void(std::vector<HVTunnelConfiguration>, std::optional<std::string> countryCode,
                           std::optional<ApiErrors>)>;
    // The port a new configuration gets (the tunnel manager's port memory), asked per answer.
    using PortSource = std::function<int()>;

    static constexpr std::size_t serversPerDataCenter = 3;
    static constexpr std::size_t automaticCandidateLimit = 10;

    HVTunnelCandidates(HVServerManager& catalogue, HVServerDatalayer& datalayer, HVKeyManager& keyManager,
                       CrashReporter& crashReporter, PortSource port);
    ~HVTunnelCandidates();
    HVTunnelCandidates(const HVTunnelCandidates&) = delete;
    HVTunnelCandidates& operator=(const HVTunnelCandidates&) = delete;

    // The catalogue's servers grouped by data-centre name, groups in order of their first server.
    std::vector<HVDataCenterModel> serversGroupedByDataCenter() const;

    void fetchTunnelConfiguration(const std::string& serverId, ConfigurationCompletion completion);
    // All servers of the country at once; the list is in the order the answers arrive.
    void fetchTunnelConfigurations(const std::string& countryCode, ConfigurationsCompletion completion);
    // The first server of the nearest data centre (answers at once).
    void findServerAutomatically(ServerCompletion completion);
    void findTunnelAutomatically(TunnelCompletion completion);

    // Nothing when the details are acceptable, else what is wrong with them (for the log).
    static std::optional<std::string> checkConfiguration(const HVTunnelConfiguration& configuration);

private:
    HVServerManager& catalogue_;
    HVServerDatalayer& datalayer_;
    HVKeyManager& keyManager_;
    CrashReporter& crashReporter_;
    PortSource port_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace hv
