/*
 * Pings every listed server that has no cached result, gathers each pinger's summary into a cache
 * guarded by a mutex, and once the last pinger of a call has reported, ranks everything cached and
 * posts the answer to the application's event loop. A per-call Run object carries the countdown,
 * the cache and a weak reference to alive_, so pinger callbacks can outlive the controller without
 * touching it.
 */
#include "api/HVNearestServerController.h"

#include "platform/PingerSystem.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <limits>

namespace hv {

PingConfiguration HVNearestServerController::pingConfiguration() {
    PingConfiguration configuration;
    configuration.intervalSeconds = 0.5;
    configuration.timeoutSeconds = 1.0;
    configuration.handleBackgroundTransitions = false;
    return configuration;
}

HVNearestServerController::HVNearestServerController(std::optional<std::vector<Server>> servers,
                                                     std::shared_ptr<PingerFactory> pingers)
    : servers_(servers.value_or(std::vector<Server>{})),
      pingers_(pingers ? std::move(pingers) : std::make_shared<PingerSystemFactory>()) {}

HVNearestServerController::~HVNearestServerController() = default;

void HVNearestServerController::clearResults() {
    std::lock_guard lock(cache_->mutex);
    cache_->results.clear();
}

void HVNearestServerController::calculateNearest(std::vector<Server> servers, Completion done) {
    servers_ = std::move(servers);
    calculateNearest(std::move(done));
}

std::vector<ServersQuery::Data::Server>
HVNearestServerController::rank(const std::map<std::string, HVPingedServer>& results) {
    std::vector<const HVPingedServer*> entries;
    for (const auto& [id, entry] : results)
        entries.push_back(&entry);
    // Mean plus standard deviation, so a steady server can beat a faster but jittery one: mean 20
    // with deviation 5 scores 25 and loses to mean 22 with deviation 1 at 23. A result with no
    // round-trip statistics scores infinity.
    const auto score = [](const HVPingedServer* entry) {
        const auto& statistics = entry->pingResult.roundTrip;
        return statistics ? statistics->meanMs + statistics->standardDeviationMs
                          : std::numeric_limits<double>::infinity();
    };
    // stable_sort keeps ties in map order, that is by server id.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto* a, const auto* b) { return score(a) < score(b); });
    std::vector<Server> ranked;
    for (const auto* entry : entries)
        ranked.push_back(entry->server);
    return ranked;
}

void HVNearestServerController::calculateNearest(Completion done) {
    // One count per running pinger plus one held by this loop, so the answer cannot go out before
    // every pinger of this call has been started.
    struct Run {
        std::atomic<int> remaining{1};
        std::shared_ptr<Cache> cache;
        std::weak_ptr<int> alive;
        Completion done;
    };
    auto run = std::make_shared<Run>();
    run->cache = cache_;
    run->alive = alive_;
    run->done = std::move(done);

    const auto leave = [](const std::shared_ptr<Run>& run) {
        // fetch_sub returns the count before the decrement, so only the caller that takes it from
        // 1 to 0 goes on to answer.
        if (run->remaining.fetch_sub(1) != 1)
            return;
        std::optional<std::vector<Server>> answer;
        {
            std::lock_guard lock(run->cache->mutex);
            // An empty cache means nothing to rank, and the completion then receives nothing
            // rather than an empty list.
            if (!run->cache->results.empty())
                answer = rank(run->cache->results);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = run->alive, done = std::move(run->done), answer = std::move(answer)] {
                // A destroyed controller has released alive_, so the lock fails and the answer is
                // dropped.
                if (alive.lock() && done)
                    done(answer);
            },
            Qt::QueuedConnection);
    };

    const PingConfiguration configuration = pingConfiguration();
    for (const Server& server : servers_) {
        const std::string id = server.id();
        {
            std::lock_guard lock(cache_->mutex);
            // Servers already cached are skipped; their earlier result still takes part in the
            // ranking.
            if (cache_->results.count(id))
                continue;
        }
        auto pinger = pingers_->create(server.endpointIp(), configuration);
        if (!pinger)
            continue;
        // Counted before the pinger starts, so a completion arriving at once cannot bring the
        // count to zero while the loop is still running.
        run->remaining.fetch_add(1);
        pinger->setCompletion([run, leave, server, id](const PingSummary& summary) {
            {
                std::lock_guard lock(run->cache->mutex);
                run->cache->results.insert_or_assign(id, HVPingedServer{server, summary});
            }
            leave(run);
        });
        pinger->setTargetCount(kTargetCount);
        if (!pinger->start()) {
            run->remaining.fetch_sub(1);
        }
    }
    // Drops the loop's own count; when no pinger started, this call answers at once with whatever
    // was already cached.
    leave(run);
}

} // namespace hv
