#pragma once

#include "Seed.h"
#include "WireGuardServers.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
} // namespace httplib

namespace hv::service {

class Accounts;
class AdminRoutes;
class CrashIntake;
class FaultQueue;
class GraphQLApi;
class Releases;
class RequestLog;
class TestCertificates;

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
// admin interface on the loopback that scripts faults and reports what was received. This class
// owns the parts and their two listeners.
class Service {
public:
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
    void installApiRoutes();

    const Seed seed_;
    const ServiceOptions options_;
    std::unique_ptr<RequestLog> log_;
    std::unique_ptr<FaultQueue> faults_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<WireGuardServers> servers_;
    std::unique_ptr<Releases> releases_;
    std::unique_ptr<CrashIntake> crashIntake_;
    std::unique_ptr<GraphQLApi> graphql_;
    std::unique_ptr<AdminRoutes> adminRoutes_;

    std::unique_ptr<TestCertificates> certs_;
    std::unique_ptr<httplib::Server> api_;
    std::unique_ptr<httplib::Server> admin_;
    std::thread apiThread_, adminThread_;
    int port_ = 0, adminPort_ = 0;
};

} // namespace hv::service
