#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace httplib {
class Server;
} // namespace httplib

namespace hv::service {

class Accounts;
class CrashIntake;
class FaultQueue;
class Releases;
class RequestLog;
class WireGuardServers;

// The plain-HTTP admin interface on the loopback: scripts faults, reports what was received and
// changes accounts, apps and servers while the service runs.
class AdminRoutes {
public:
    struct Parts {
        Accounts& accounts;
        WireGuardServers& servers;
        Releases& releases;
        CrashIntake& crashIntake;
        RequestLog& log;
        FaultQueue& faults;
    };
    // `info` answers /admin/info; `baseUrl` names the service in the app records.
    AdminRoutes(Parts parts, std::function<nlohmann::json()> info, std::function<std::string()> baseUrl);

    void install(httplib::Server& server);

private:
    void installFaultsAndRequests(httplib::Server& server);
    void installCrashReports(httplib::Server& server);
    void installServers(httplib::Server& server);
    void installAccounts(httplib::Server& server);
    void installApps(httplib::Server& server);

    Parts parts_;
    std::function<nlohmann::json()> info_;
    std::function<std::string()> baseUrl_;
};

} // namespace hv::service
