#pragma once
// Ranks servers by the round-trip times of echo requests to their endpoint addresses. All servers are
// pinged at once; a server with a result in the cache is not pinged again until clearResults(). Every
// cached result takes part in the ranking, also those of servers no longer in `servers`.
//
// The answer comes on the main thread (a QCoreApplication must exist), once per call, after that
// call's own pingers have all reported; a controller destroyed meanwhile answers nothing.

#include "api/ServersQuery.h"
#include "platform/Pinger.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hv {

struct HVPingedServer {
    ServersQuery::Data::Server server;
    PingSummary pingResult;
};

class HVNearestServerController {
public:
    using Server = ServersQuery::Data::Server;
    // The servers from nearest to farthest, or nothing when there is nothing to rank.
    using Completion = std::function<void(const std::optional<std::vector<Server>>&)>;

    static constexpr int kTargetCount = 5;
    static PingConfiguration pingConfiguration();

    // `pingers` defaults to the system `ping`.
    explicit HVNearestServerController(std::optional<std::vector<Server>> servers = std::nullopt,
                                       std::shared_ptr<PingerFactory> pingers = nullptr);
    ~HVNearestServerController();

    const std::vector<Server>& servers() const { return servers_; }
    void setServers(std::vector<Server> servers) { servers_ = std::move(servers); }

    void clearResults();
    void calculateNearest(std::vector<Server> servers, Completion done);
    void calculateNearest(Completion done);

    // Stable order by mean plus deviation; servers without replies last. Exposed for tests.
    static std::vector<Server> rank(const std::map<std::string, HVPingedServer>& results);

private:
    struct Cache {
        std::mutex mutex;
        std::map<std::string, HVPingedServer> results;
    };

    std::vector<Server> servers_;
    std::shared_ptr<PingerFactory> pingers_;
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace hv
