#pragma once

#include "Seed.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace hv::service {

class TestCertificates;

struct WireGuardServer {
    std::string interface; // WireGuard interface of this server in the server namespace
    int listenPort = 0;    // the port the interface listens on (every UDP port of the endpoint leads there)
};

struct ServiceOptions {
    std::filesystem::path stateDir;
    std::string listenHost = "127.0.0.1";
    int port = 0;
    int adminPort = 0;
    std::vector<std::string> certificateHosts; // extra names/IPs for the server certificate
    // Where the seed's "built" packages are: the Debian packages this tree's build made.
    std::filesystem::path packageDir = HALVERN_SERVICE_PACKAGE_DIR;
    // WireGuard mode: the API is served inside this network namespace (the admin interface stays on
    // the loopback of the namespace the service was started in) and peers go onto these interfaces.
    std::string netns;
    std::map<std::string, WireGuardServer> wireguard; // by server id
};

// The local VPN service: GraphQL API, download host and crash intake over HTTPS, plus a plain-HTTP
// admin interface on the loopback that scripts faults and reports what was received.
class Service {
public:
    // The code enable2fa pretends to send to the phone; verify2fa accepts it.
    static constexpr const char* kTwoFactorCode = "246810";

    Service(Seed seed, ServiceOptions options);
    ~Service();

    // Binds both listeners and starts serving; throws std::runtime_error when that fails.
    void start();
    void stop();
    void wait();

    int port() const { return port_; }
    int adminPort() const { return adminPort_; }
    std::string baseUrl() const;
    std::filesystem::path caFile() const;

private:
    struct Answer {
        int status = 200;
        nlohmann::json body;
    };
    struct Grant {
        uint32_t host = 0; // host part of the tunnel address within the server's network
        std::string publicKey;
    };
    struct ServerKeys {
        std::string privateKey, publicKey; // base64
        uint32_t network = 0;              // tunnel network (host order), gateway = network + 1
        int prefix = 24;
        uint32_t nextHost = 2;
        bool dead = false;
    };

    void installApiRoutes();
    void installAdminRoutes();
    void handleGraphQL(const httplib::Request& req, httplib::Response& res);
    void handleDownload(const httplib::Request& req, httplib::Response& res);
    void handleEnvelope(const httplib::Request& req, httplib::Response& res);

    Answer dispatch(const std::string& op, const nlohmann::json& vars, const std::string& authorization,
                    const std::string& remoteAddr);
    std::optional<nlohmann::json> takeFault(const std::string& key, const nlohmann::json& variables);
    // Logs a request and gives its number ("seq"), by which finishLog() finds it again.
    size_t logRequest(const httplib::Request& req, nlohmann::json extra);
    void finishLog(size_t seq, int status, const nlohmann::json& fault);

    nlohmann::json* accountByEmail(const std::string& email);
    nlohmann::json* accountById(const std::string& id);
    nlohmann::json* serverById(const std::string& id);
    nlohmann::json appInfo(const nlohmann::json& app) const;
    nlohmann::json currentIpFor(const std::string& address) const;
    std::string tunnelAddress(const ServerKeys& keys, uint32_t host) const;
    std::string registerPeer(const std::string& serverId, const std::string& oldKey,
                             const std::string& newKey, const std::string& address);
    void setServerDead(const std::string& serverId, bool dead);
    void configureWireGuard();

    Seed seed_;
    ServiceOptions options_;
    std::unique_ptr<TestCertificates> certs_;
    std::unique_ptr<httplib::Server> api_;
    std::unique_ptr<httplib::Server> admin_;
    std::thread apiThread_, adminThread_;
    int port_ = 0, adminPort_ = 0;

    mutable std::mutex mutex_; // guards everything below
    nlohmann::json accounts_;  // the seed's accounts, changed by sign-up, deletion requests, patches
    std::map<std::string, std::string> tokens_; // sign-in token -> user id
    // Two-factor set-up under way: user id -> the code "sent" to the phone given to enable2fa.
    std::map<std::string, std::string> twoFactorCodes_;
    std::map<std::string, ServerKeys> serverKeys_;
    std::map<std::pair<std::string, std::string>, Grant> grants_; // (user id, server id)
    std::map<std::string, std::string> packages_;                 // file name -> bytes
    std::map<std::string, std::string> packageSums_;              // file name -> sha-256 hex
    std::deque<nlohmann::json> faults_;
    nlohmann::json requests_ = nlohmann::json::array();
    nlohmann::json envelopes_ = nlohmann::json::array();
    uint64_t requestSeq_ = 0;
    uint64_t userSeq_ = 0;
};

} // namespace hv::service
