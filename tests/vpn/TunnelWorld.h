#pragma once
// A small world for the connection controller's tests: the fake bridge answered by a scripted
// "network" (which endpoints answer handshakes), a fake service, the manual clock, and everything the
// controller is built from.

#include "VpnFakes.h"
#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/NetworkServicesFake.h"
#include "platform/SecretStoreFake.h"
#include "vpn/ConnectionController.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVTunnelCandidates.h"
#include "vpn/HVVPNManager.h"
#include "vpn/HVVpnTunnelsManager.h"
#include "vpn/TunnelRouting.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hv::test {

inline constexpr const char* clientPrivateKey = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
inline constexpr const char* clientPublicKey = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";
inline constexpr const char* serverPublicKey = "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=";

inline HVTunnelConfiguration candidate(const std::string& endpoint, int port = 51820) {
    HVTunnelConfiguration c;
    c.publicKey = serverPublicKey;
    c.address = "10.100.1.2/32";
    c.dnsServers = {{"default", "10.53.1.1"}, {"ad_blocking", "10.53.1.2"}};
    c.endpoint = endpoint;
    c.allowedIPs = "0.0.0.0/0";
    c.port = port;
    return c;
}

inline constexpr int kTunnel = 7; // hv0's link
inline constexpr int kLan = 2;

// What `up` leaves for a full tunnel of both families using `table`, beside a machine's own rules
// (local, main, default, at their usual priorities) and its default route through the LAN.
inline TunnelRouting routingAsUpMakesIt(std::uint32_t table = 51820) {
    TunnelRouting routing;
    routing.tunnelIndex = kTunnel;
    for (const int family : {AF_INET, AF_INET6}) {
        using SystemRule = std::pair<std::uint32_t, std::uint32_t>; // table, priority
        for (const auto& [system, priority] :
             {SystemRule{255, 0}, SystemRule{254, 32766}, SystemRule{253, 32767}}) {
            routing.rules.push_back({family, system, std::nullopt, false, std::nullopt, priority, true});
        }
        routing.routes.push_back({family, TunnelRouting::mainTable, 0, kLan});
        routing.routes.push_back({family, table, 0, kTunnel});
        routing.rules.push_back({family, table, table, true, std::nullopt, 32765, false});
        routing.rules.push_back({family, TunnelRouting::mainTable, std::nullopt, false, 0u, 32764, true});
    }
    return routing;
}

struct HelperEvent {
    std::chrono::seconds at;
    std::string task;
    std::string argument; // the endpoint for "up", the address for "dnssetup"
};

class TunnelWorld {
public:
    // `liveOwner`: hv0 is up and belongs to that uid (setLiveOwner) when the controller starts.
    // `service`: the service's server list and tunnel details, when not `datalayer`'s.
    explicit TunnelWorld(bool runFilePresent = false, std::optional<uid_t> liveOwner = std::nullopt,
                         HVServerDatalayer* service = nullptr)
        : service(service ? *service : datalayer) {
        if (runFilePresent) {
            std::filesystem::create_directories(dir.path / "run");
            std::ofstream(dir.path / "run" / "hv0.name") << "hv0\n";
        }
        if (liveOwner) {
            setLiveOwner(*liveOwner);
        }
        secrets.set(HVKeyManager::privateKeyKey, clientPrivateKey);
        settings.set(HVKeyManager::publicKeyKey, std::string(clientPublicKey));
        settings.set(HVKeyManager::generatedDateKey, scheduler.clock().now());
        HVVpnTunnelsManager::Options options;
        options.traces.runFile = dir.path / "run" / "hv0.name";
        options.traces.ownerFile = dir.path / "run" / "hv0.owner";
        options.networksetup = "/usr/bin/true";
        options.ipv6Script = dir.path / "support" / "reset_ipv6.sh";
        options.tunnelInterfacePresent = [this] { return interfacePresent; };
        options.resolverFile = resolverFile();
        options.tunnelRouting = [this] { return std::optional<TunnelRouting>(routing); };
        tunnels =
            std::make_unique<HVVpnTunnelsManager>(helper, services, settings, scheduler, reporter, options);
        connection = std::make_unique<ConnectionController>(choice, *tunnels, catalogue, candidates, keys,
                                                            validator, settings, scheduler, reporter);
        connection->setAlertPresenter([this](const std::string& title, const ApiErrors& errors) {
            alerts.push_back({title, errors});
        });
        tunnels->setConnectivityCheck([this](HVErrorsCompletion completion) {
            ++ipQueries;
            if (ipAnswers.empty()) {
                pendingIpQueries.push_back(std::move(completion));
                return;
            }
            const bool ok = ipAnswers.front();
            ipAnswers.erase(ipAnswers.begin());
            completion(ok ? std::nullopt : std::optional<ApiErrors>(textErrors("offline")));
        });
    }

    // hv0 is up, and HalvernHelper recorded `uid` as its owner.
    void setLiveOwner(uid_t uid) {
        std::filesystem::create_directories(dir.path / "run");
        std::ofstream(dir.path / "run" / "hv0.owner") << TunnelTraces::ownerText(uid);
        interfacePresent = true;
    }

    std::chrono::seconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::seconds>(scheduler.clock().now() - start);
    }
    std::uint64_t nowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(scheduler.clock().now().time_since_epoch())
            .count();
    }

    // Answers one pending bridge call as the scripted network would.
    void answerOne() {
        auto& call = helper.calls.front();
        const std::string task = call.words.front();
        std::string argument;
        if (task == "up") {
            // "Endpoint = <address>:<port>", an IPv6 address in brackets.
            const auto at = call.words[1].find("Endpoint = ") + 11;
            const auto colon = call.words[1].rfind(':', call.words[1].find('\n', at));
            argument = call.words[1].substr(at, colon - at);
            if (argument.starts_with('[')) {
                argument = argument.substr(1, argument.size() - 2);
            }
            upEndpoint = argument;
        } else if (task == "dnssetup") {
            argument = call.words[1];
        }
        events.push_back({elapsed(), task, argument});
        if (task == "dnssetup") {
            if (dnsFails) {
                helper.answer("",
                              HVError::create(HelperAnswer::failedStepCode,
                                              "HalvernHelper dnssetup failed with status 1", "dnssetup", ""));
                return;
            }
            std::ofstream(resolverFile()) << "nameserver " << argument << "\n";
        }
        if (task == "down" && !downAnswers.empty()) {
            const auto error = downAnswers.front();
            downAnswers.erase(downAnswers.begin());
            if (error) {
                // A failed "down" leaves hv0 as it was.
                helper.answer("", error);
                return;
            }
        }
        if (task == "up" && upError) {
            helper.answer("", upError);
            return;
        }
        if (task == "up" || task == "down") {
            if (task == "up") {
                // HalvernHelper records its caller as the owner of the link it made.
                setLiveOwner(::getuid());
            } else {
                std::filesystem::remove(dir.path / "run" / "hv0.owner");
                interfacePresent = false;
            }
            if (routingWhenUp) {
                routing = task == "up" ? *routingWhenUp : TunnelRouting{};
            }
            if (task == "up") {
                firewallMissing = firewallMissingAfterUp;
            }
        }
        if (task == "statistics") {
            const bool live = liveEndpoints.count(upEndpoint) > 0;
            if (live) {
                lastHandshake = nowSeconds();
            }
            helper.answer("{\"handshake_timestamp\": " +
                          std::to_string(live          ? nowSeconds()
                                         : peerDropped ? lastHandshake
                                                       : 0) +
                          ", \"rx_bytes\": 1, \"tx_bytes\": 1" +
                          (firewallMissing.empty() ? "" : ", \"firewall_missing\": " + firewallMissing) +
                          "}\n");
            return;
        }
        helper.answer("");
    }
    void pump() {
        while (!helper.calls.empty()) {
            answerOne();
        }
    }
    // Lets `duration` pass second by second, answering every bridge call at once.
    void run(std::chrono::seconds duration) {
        pump();
        for (std::chrono::seconds i{0}; i < duration; ++i) {
            scheduler.advance(std::chrono::seconds(1));
            pump();
        }
    }
    // The resolver file dnssetup writes.
    std::filesystem::path resolverFile() const { return dir.path / "resolv.conf"; }
    std::vector<std::string> tasks() const {
        std::vector<std::string> list;
        for (const auto& e : events) {
            list.push_back(e.task + (e.argument.empty() ? "" : " " + e.argument));
        }
        return list;
    }
    // Answers a connect's calls up to the look at the firewall that follows the resolver step, the
    // last one before "Connected"; false if the connect never gets there.
    bool runToTheLastLook() {
        auto atTheLook = [this] {
            const auto done = tasks();
            return !done.empty() && done.back().starts_with("dnssetup") &&
                   helper.pendingTasks() == std::vector<std::string>{"statistics"};
        };
        for (int i = 0; i < 60 && !atTheLook(); ++i) {
            if (helper.calls.empty()) {
                scheduler.advance(std::chrono::seconds(1));
            } else {
                answerOne();
            }
        }
        return atTheLook();
    }
    // Starts an attempt on the candidates set, the way a reconnect does.
    void connect() {
        connection->connectToCandidates([this](const std::optional<ApiErrors>& errors) {
            completions.push_back(errors.value_or(ApiErrors{}));
        });
    }
    // The user's disconnect, up to its "down" being asked of the bridge.
    void disconnect(HVErrorsCompletion completion = {}) {
        connection->disconnect(std::move(completion));
        scheduler.runDue();
    }
    // An attempt on one candidate that answers: `active` once it returns.
    void connectTo(const std::string& endpoint) {
        useCandidates({candidate(endpoint)});
        liveEndpoints = {endpoint};
        connect();
        run(std::chrono::seconds(6));
    }
    void useCandidates(std::vector<HVTunnelConfiguration> list) {
        tunnels->setTunnelConfigurations(std::move(list));
        tunnels->setTunnelConfigurationIndex(0);
    }

    TempDir dir;
    ManualScheduler scheduler;
    TimePoint start = scheduler.clock().now();
    RecordingCrashReporter reporter;
    FakeVPNHelper helper{reporter};
    SettingsStore settings{dir.path / "settings.json"};
    SecretStoreFake secrets;
    NetworkServicesFake services;
    HVKeyManager keys{helper, settings, secrets, scheduler};
    HVConnetionValidator validator{helper, scheduler, reporter};
    FakeServerDatalayer datalayer;
    HVServerDatalayer& service;
    HVServerManager catalogue{service, settings, reporter, keys,
                              [this] { return connection->tunnelStatus.get(); }};
    HVTunnelCandidates candidates{catalogue, service, keys, reporter,
                                  [this] { return tunnels->fetchTunnelDefaultPort(); }};
    HVVPNManager choice{catalogue, settings};
    std::unique_ptr<HVVpnTunnelsManager> tunnels;
    std::unique_ptr<ConnectionController> connection;

    std::set<std::string> liveEndpoints;
    // The server forgot the client: no handshake since, the tunnel still shows its last one's time.
    bool peerDropped = false;
    std::uint64_t lastHandshake = 0;
    std::optional<HVError> upError; // what every "up" answers, leaving nothing up; none: it is done
    // Scripted answers of the next "down"s, in order; none left: each is done.
    std::vector<std::optional<HVError>> downAnswers;
    bool dnsFails = false;         // dnssetup ends with a non-zero status and leaves the resolver as it was
    bool interfacePresent = false; // hv0: made by a successful "up", removed by "down"
    // The kernel's rules and routes: none of a tunnel (nothing to watch), unless `routingWhenUp` is
    // set: then a successful "up" leaves that, "down" takes it away.
    TunnelRouting routing;
    std::optional<TunnelRouting> routingWhenUp;
    // The statistics' "firewall_missing" (a JSON list) until the next "up"; empty: not in the answer.
    std::string firewallMissing;
    // What a successful "up" leaves in `firewallMissing`: a piece removed as soon as it was made.
    std::string firewallMissingAfterUp;
    std::string upEndpoint;
    std::vector<HelperEvent> events;
    std::vector<ApiErrors> completions;
    std::vector<std::pair<std::string, ApiErrors>> alerts;
    std::vector<bool> ipAnswers; // scripted public-address answers; none left: the query hangs
    std::vector<HVErrorsCompletion> pendingIpQueries;
    int ipQueries = 0;
};

inline std::string firstDescription(const ApiErrors& errors) {
    return errors.empty() ? std::string("<none>") : errors.front().description();
}

} // namespace hv::test
