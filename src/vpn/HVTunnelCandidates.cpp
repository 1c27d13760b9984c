/*
 * Turns the server catalogue into checked tunnel configurations. fetchTunnelConfiguration asks the
 * data layer for one server's details with the device's public key, builds a configuration and
 * passes it through checkConfiguration before its completion runs. fetchTunnelConfigurations sends
 * that request for every server of a country and joins the answers through a shared counter.
 * findServerAutomatically groups the catalogue by data-centre name and sorts the groups by
 * distance; findTunnelAutomatically chains it with the country fetch and records the chosen
 * country on the catalogue. Asynchronous callbacks hold a weak copy of alive_, so answers that
 * arrive after this object is destroyed are dropped.
 */
#include "vpn/HVTunnelCandidates.h"

#include "common/Json.h"
#include "common/Log.h"
#include "common/TextDescription.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVServerManagerError.h"
#include "vpn/HVVpnManagerError.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace hv {

namespace {
// Every error in this file is reported under this domain, and each failure site passes its own
// number with it.
constexpr const char* crashDomain = "HVServerManager";

// Turns absent errors into "nil", so the failure log lines below always have a reason to print.
std::string describeOptional(const std::optional<ApiErrors>& errors) {
    return errors ? describe(*errors) : std::string("nil");
}

// The finders hand out servers by value or by pointer into the catalogue; only the ids are kept.
[[maybe_unused]] std::string idOf(const ServersQuery::Data::Server& server) {
    return server.id();
}
// Expects a non-null pointer; the two overloads let the loop in fetchTunnelConfigurations compile
// whichever form findServers yields.
[[maybe_unused]] std::string idOf(const ServersQuery::Data::Server* server) {
    return server->id();
}

// Sort key for data-centre groups: the distance of the first server's data centre. A group with no
// servers, no data centre or no distance gets infinity and sorts after every measured group. For
// example, groups at 120.0, unknown and 40.0 sort as 40.0, 120.0, unknown.
double distanceOf(const HVDataCenterModel& group) {
    if (group.servers.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    const auto datacenter = group.servers.front().datacenter();
    if (!datacenter || !datacenter->distance()) {
        return std::numeric_limits<double>::infinity();
    }
    return *datacenter->distance();
}
} // namespace

HVTunnelCandidates::HVTunnelCandidates(HVServerManager& catalogue, HVServerDatalayer& datalayer,
                                       HVKeyManager& keyManager, CrashReporter& crashReporter,
                                       PortSource port)
    : catalogue_(catalogue), datalayer_(datalayer), keyManager_(keyManager), crashReporter_(crashReporter),
      port_(std::move(port)) {}

HVTunnelCandidates::~HVTunnelCandidates() = default;

// Each name maps to its index in groups, so first-seen order is kept. Servers without a data
// centre share the group with the empty name. For example, servers in A, B, A give group A with
// two servers, then group B.
std::vector<HVDataCenterModel> HVTunnelCandidates::serversGroupedByDataCenter() const {
    std::vector<HVDataCenterModel> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& server : catalogue_.servers()) {
        const auto datacenter = server.datacenter();
        const std::string name = datacenter ? datacenter->name() : std::string();
        // try_emplace stores the new index only for an unseen name; for a repeated name it returns
        // the existing entry, whose index points at the group to extend.
        const auto [it, inserted] = index.try_emplace(name, groups.size());
        if (inserted) {
            groups.push_back({name, {}});
        }
        groups[it->second].servers.push_back(server);
    }
    return groups;
}

// A static wrapper, so the per-server callback names the check it applies; the rules themselves
// are in invalidField.
std::optional<std::string>
HVTunnelCandidates::checkConfiguration(const HVTunnelConfiguration& configuration) {
    return configuration.invalidField();
}

void HVTunnelCandidates::fetchTunnelConfiguration(const std::string& serverId,
                                                  ConfigurationCompletion completion) {
    logDebug("Fetch Tunnel Information -> ServerId " + serverId);
    // An empty catalogue and an unknown id both answer at once with missingServers, but each is
    // logged under its own number.
    if (catalogue_.servers().empty()) {
        logDebug("Fetch Tunnel Information -> Failed, no servers");
        crashReporter_.logError(crashDomain, 1015, "Fetch Tunnel Information -> Failed, no servers");
        completion(std::nullopt, ApiErrors{toApiError(HVServerManagerError::missingServers)});
        return;
    }
    const auto server = catalogue_.findServer(serverId);
    if (!server) {
        logDebug("Fetch Tunnel Information -> Failed, server id not found");
        crashReporter_.logError(crashDomain, 1016, "Fetch Tunnel Information -> Failed, server id not found");
        completion(std::nullopt, ApiErrors{toApiError(HVServerManagerError::missingServers)});
        return;
    }
    // The connect checked the key pair once, before it asked for candidates: every server is asked
    // with the public key that check left.
    std::weak_ptr<bool> alive = alive_;
    // The endpoint is copied out of the catalogue entry before the request, so the callback needs
    // nothing from the catalogue when it runs.
    const std::string endpoint = server->endpointIp();
    datalayer_.serverDetails(
        serverId, keyManager_.getPublicKey(),
        [this, alive, serverId, endpoint,
         completion](HVDatalayerResult<std::optional<RequestDetailsMutation::Data>> result) {
            // After destruction the completion is never called, so a caller waiting on it gets no
            // answer at all.
            if (alive.expired()) {
                return;
            }
            if (result.isError()) {
                const std::string text = "Fetch Tunnel Information -> Failed: " + describe(result.errors());
                logDebug(text);
                crashReporter_.logError(crashDomain, 1017, text);
                completion(std::nullopt, result.errors());
                return;
            }
            const auto& data = result.value();
            // Counts the top-level keys of the raw answer only for the log line; a missing or
            // non-object map counts as 0.
            const std::size_t keys = data && data->resultMap().is_object() ? data->resultMap().size() : 0;
            logDebug("Fetch Tunnel Information -> Succeeded with " + std::to_string(keys) +
                     " keys in the JSON");
            const auto details = data ? data->requestDetails() : std::nullopt;
            const auto granted = details ? details->server() : std::nullopt;
            // Missing details or a missing granted server is an empty answer, not an error: the
            // completion gets neither a configuration nor errors. The batch fetch counts this as a
            // finished request with nothing to add.
            if (!details || !granted) {
                completion(std::nullopt, std::nullopt);
                return;
            }
            // The DNS field arrives as JSON text and is parsed into a profile-to-address map. A
            // missing or unparsable value makes the whole grant unusable and is reported as
            // configNotFound.
            const auto dnsText = granted->dns().jsonVal();
            const auto dns = dnsText ? jsonTextDictionary(*dnsText) : std::nullopt;
            if (!dns) {
                completion(std::nullopt, ApiErrors{toApiError(HVServerManagerError::configNotFound)});
                return;
            }
            HVTunnelConfiguration configuration;
            configuration.publicKey = granted->publicKey();
            configuration.address = details->tunnelIp();
            configuration.dnsServers = *dns;
            configuration.endpoint = endpoint;
            // Routes all IPv4 whatever the server sent; IPv6 is added later, when the text is
            // rendered through routedRanges.
            configuration.allowedIPs = "0.0.0.0/0";
            // The port source is asked when the answer arrives, so a port change made between
            // request and answer is picked up. Without a source, the 51820 fallback is used.
            configuration.port = port_ ? port_() : HVTunnelConfiguration::fallbackPort;
            // Values from the service go into a file that HalvernHelper hands to wg-quick: a
            // server whose grant does not pass the checks is skipped.
            if (const auto field = checkConfiguration(configuration)) {
                const std::string text =
                    "Fetch Tunnel Information -> Failed: server " + serverId + " sent an invalid " + *field;
                logError(text);
                crashReporter_.logError(crashDomain, 1017, text);
                completion(std::nullopt, ApiErrors{toApiError(HVServerManagerError::configNotFound)});
                return;
            }
            completion(std::move(configuration), std::nullopt);
        });
}

void HVTunnelCandidates::fetchTunnelConfigurations(const std::string& countryCode,
                                                   ConfigurationsCompletion completion) {
    logDebug("Fetch Tunnel Information Configurations -> Country Code: " + countryCode);
    std::vector<std::string> serverIds;
    for (const auto& server : catalogue_.findServers(countryCode)) {
        serverIds.push_back(idOf(server));
    }
    // A country code with no servers fails at once, with an empty list and missingServers.
    if (serverIds.empty()) {
        logDebug("Fetch Tunnel Information Configurations -> Failed, no servers");
        crashReporter_.logError(crashDomain, 1018,
                                "Fetch Tunnel Information Configurations -> Failed, no servers");
        completion({}, ApiErrors{toApiError(HVServerManagerError::missingServers)});
        return;
    }
    // Shared by all requests; every answer arrives on the main thread.
    struct Gathering {
        std::vector<HVTunnelConfiguration> configurations;
        // Errors of all servers, concatenated in the order the answers arrive.
        ApiErrors errors;
        // Answers still outstanding; the joined completion runs when this reaches zero.
        std::size_t pending = 0;
        // Moved in here so that it outlives this call; it is called once pending reaches zero.
        ConfigurationsCompletion completion;
    };
    // Each per-server callback holds a copy of this pointer, so the state lives until the last
    // answer arrives.
    auto gathering = std::make_shared<Gathering>();
    // Set to the full count before any request is sent, because fetchTunnelConfiguration can
    // answer synchronously (empty catalogue, unknown id). Counting up per request would let such
    // an answer reach zero early.
    gathering->pending = serverIds.size();
    gathering->completion = std::move(completion);
    for (const auto& serverId : serverIds) {
        fetchTunnelConfiguration(serverId, [gathering](std::optional<HVTunnelConfiguration> configuration,
                                                       std::optional<ApiErrors> errors) {
            if (errors) {
                gathering->errors.insert(gathering->errors.end(), errors->begin(), errors->end());
            }
            if (configuration) {
                gathering->configurations.push_back(std::move(*configuration));
            }
            // With three servers, for example, pending goes 3, 2, 1, 0, and only the third answer
            // runs the code below. Successes and failures can mix, so a non-empty list may arrive
            // together with errors.
            if (--gathering->pending > 0) {
                return;
            }
            logDebug("Fetch Tunnel Information Configurations -> Finished with " +
                     std::to_string(gathering->configurations.size()) + " configurations");
            // Errors are passed only when there were any, so a batch where every request succeeded
            // reports nullopt.
            std::optional<ApiErrors> all;
            if (!gathering->errors.empty()) {
                all = std::move(gathering->errors);
            }
            gathering->completion(std::move(gathering->configurations), std::move(all));
        });
    }
}

void HVTunnelCandidates::findServerAutomatically(ServerCompletion completion) {
    if (catalogue_.servers().empty()) {
        logDebug("Find Server Automatically -> Failed, no servers");
        completion(std::nullopt, ApiErrors{toApiError(HVServerManagerError::missingServers)});
        return;
    }
    // stable_sort keeps catalogue order among groups with equal or unknown distances.
    auto groups = serversGroupedByDataCenter();
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const HVDataCenterModel& a, const HVDataCenterModel& b) { return distanceOf(a) < distanceOf(b); });
    std::vector<Server> candidates;
    for (const auto& group : groups) {
        // Takes at most 3 servers from each group and stops once 10 are collected. For example,
        // groups of 5, 2, 6 and 4 servers give 3, then 5, then 8, then 11, and the loop stops.
        for (std::size_t i = 0; i < group.servers.size() && i < serversPerDataCenter; ++i) {
            candidates.push_back(group.servers[i]);
        }
        if (candidates.size() >= automaticCandidateLimit) {
            break;
        }
    }
    // The last group can overshoot the limit, so the tail is cut back to ten.
    if (candidates.size() > automaticCandidateLimit) {
        candidates.erase(candidates.begin() + automaticCandidateLimit, candidates.end());
    }
    // A non-empty catalogue yields at least one group with a server, so candidates is not empty
    // here; front() is the first server of the nearest group.
    completion(candidates.front(), std::nullopt);
}

void HVTunnelCandidates::findTunnelAutomatically(TunnelCompletion completion) {
    logDebug("Find Tunnel Automatically");
    // findServerAutomatically answers synchronously, before this call returns, so this outer
    // callback captures this without an alive check.
    findServerAutomatically([this, completion](std::optional<Server> server,
                                               std::optional<ApiErrors> errors) {
        if (!server) {
            const std::string text = "Find Tunnel Automatically -> Failed: " + describeOptional(errors);
            logDebug(text);
            crashReporter_.logError(crashDomain, 1019, text);
            // Errors from the search are passed on; when there are none, tunnelNotFound is
            // reported instead.
            completion({}, std::nullopt,
                       errors ? *errors : ApiErrors{toApiError(HVVpnManagerError::tunnelNotFound)});
            return;
        }
        const auto datacenter = server->datacenter();
        logDebug("Find Tunnel Automatically -> Found country " +
                 (datacenter ? quotedLiteral(datacenter->country()) : std::string("nil")) +
                 ", fethcning configurations for country");
        // A server without a data centre falls back to the country code "us".
        const std::string countryCode = datacenter ? datacenter->country() : std::string("us");
        std::weak_ptr<bool> alive = alive_;
        fetchTunnelConfigurations(countryCode, [this, alive, datacenter,
                                                completion](std::vector<HVTunnelConfiguration> configurations,
                                                            std::optional<ApiErrors> errors) {
            if (alive.expired()) {
                return;
            }
            // An empty list fails even when no errors came with it. A partial list succeeds, and
            // any errors that came with it are dropped.
            if (configurations.empty()) {
                const std::string text = "Find Tunnel Automatically -> Failed: " + describeOptional(errors);
                logDebug(text);
                crashReporter_.logError(crashDomain, 1020, text);
                completion({}, std::nullopt,
                           errors ? *errors : ApiErrors{toApiError(HVVpnManagerError::tunnelNotFound)});
                return;
            }
            logDebug("Find Tunnel Automatically -> Succeeded with " + std::to_string(configurations.size()) +
                     " configurations");
            HVAutomaticSelectedServer chosen;
            std::optional<std::string> code;
            // Without a data centre, the chosen server keeps default fields and the reported
            // country code stays empty, even though the fetch used "us".
            if (datacenter) {
                chosen.countryName = datacenter->countryName();
                chosen.countryCode = datacenter->country();
                chosen.state = datacenter->state();
                code = datacenter->country();
            }
            // The choice is set and persisted before the completion runs, so code inside the
            // completion already sees the new automatic server.
            catalogue_.automaticServer.set(chosen);
            catalogue_.saveLastConnectedAutomaticServer();
            completion(std::move(configurations), code, std::nullopt);
        });
    });
}

} // namespace hv
