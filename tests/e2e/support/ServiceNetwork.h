#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hv::e2e {

struct CommandOutcome {
    int status = -1;    // exit status; -1 when it could not run or was killed
    std::string output; // standard output and standard error together
};

// Runs a program with an argument vector (no shell), `input` on its standard input.
CommandOutcome runProgram(const std::vector<std::string>& argv, const std::string& input = {});
// The same inside a network namespace (`ip netns exec`, which also puts /etc/netns/<ns>/* over /etc).
CommandOutcome runInNamespace(const std::string& netns, const std::vector<std::string>& argv,
                              const std::string& input = {});
// Runs `work` on a thread that has entered the network namespace: sockets it opens live there. For
// HTTP clients and the like in the test process itself.
void inNamespace(const std::string& netns, const std::function<void()>& work);
// The same with a namespace file descriptor (e.g. of /proc/thread-self/ns/net).
void inNamespace(int netnsFd, const std::function<void()>& work);

// Why this machine cannot run the WireGuard end-to-end tests (not root, no `ip netns`, no TUN device,
// no wireguard-go, wg or nft), or nothing when it can. Use with GTEST_SKIP.
std::optional<std::string> wireguardUnavailable();

// `halvern-service netns up` in a private temporary folder, `down` in the destructor: a server network
// namespace with the API and one WireGuard server per seeded server, and a client namespace whose
// default route leads there. See service/README.md, "WireGuard mode".
class ServiceNetwork {
public:
    ServiceNetwork() = default;
    ~ServiceNetwork() { down(); }
    ServiceNetwork(const ServiceNetwork&) = delete;
    ServiceNetwork& operator=(const ServiceNetwork&) = delete;

    // False with the reason in `failure` (and nothing left behind) when it cannot be set up.
    bool up(std::string& failure, const std::filesystem::path& seed = {});
    // Complete teardown: every process in both namespaces, the namespaces, the folder. Safe twice.
    void down();

    // The values `netns up` printed: HALVERN_NETNS_CLIENT, HALVERN_SERVICE_GRAPHQL_URL, ...
    const std::map<std::string, std::string>& env() const { return env_; }
    std::string value(const std::string& key) const;
    std::string clientNamespace() const { return value("HALVERN_NETNS_CLIENT"); }
    std::string serverNamespace() const { return value("HALVERN_NETNS_SERVER"); }
    std::string graphqlUrl() const { return value("HALVERN_SERVICE_GRAPHQL_URL"); }
    std::string baseUrl() const { return value("HALVERN_SERVICE_URL"); }
    std::string caFile() const { return value("HALVERN_SERVICE_CA"); }
    std::string adminUrl() const { return value("HALVERN_SERVICE_ADMIN_URL"); }
    std::filesystem::path clientResolvConf() const { return value("HALVERN_NETNS_CLIENT_RESOLV_CONF"); }
    std::filesystem::path folder() const { return dir_; }
    // Per server: id, interface, endpoint, listenPort, gateway.
    nlohmann::json servers() const;

    // The admin interface. It listens on the loopback of the namespace that called up(); the request is
    // made from there whatever namespace the calling thread is in now.
    nlohmann::json admin(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr) const;
    void setServerDead(const std::string& serverId, bool dead) const;
    // Runs a program where the servers are: their network namespace and the mount namespace that holds
    // their control sockets (`wg show <interface>` works there, nowhere else).
    CommandOutcome atServers(const std::vector<std::string>& argv) const;
    // For a failure's report: each server's WireGuard state (peers, handshakes, transfer) as `wg`
    // shows it now, and the tails of the service's and the servers' logs.
    std::string describe() const;

    // A GraphQL request made from the client namespace.
    nlohmann::json graphql(const std::string& operationName, const std::string& document,
                           const nlohmann::json& variables = nlohmann::json::object(),
                           const std::string& token = {}) const;

private:
    std::filesystem::path dir_;
    int originNs_ = -1; // the network namespace up() ran in
    std::map<std::string, std::string> env_;
};

} // namespace hv::e2e
