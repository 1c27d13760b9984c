// Times the catalogue operations the location screens and the connect path use, over a catalogue of
// 1,000 and one of 10,000 servers, and prints each time and the 10k/1k ratio. Goal: each under 1 ms
// at 10k, ratio at most 12.
#include "SyntheticCatalogue.h"
#include "vpn/HVServerManager.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace hv;
using hv::bench::Server;

namespace {

// A service-like spread: about 60 countries, a third of the servers in the US with 20 states.
std::vector<Server> makeServers(std::size_t count) {
    return bench::syntheticServers(count, 59, 20, "Country ");
}

double timeIt(const std::function<std::size_t()>& operation) {
    return bench::medianMicros(operation, 201);
}

} // namespace

int main() {
    bench::CatalogueNeighbours neighbours("hv-catalogue-bench");

    const std::pair<const char*, std::function<std::size_t(const HVServerManager&)>> operations[] = {
        {"group by country", [](const HVServerManager& c) { return c.serversGroupedByCountry().size(); }},
        {"nearest in a country",
         [](const HVServerManager& c) { return c.findFastestServerByCountry("US") ? 1 : 0; }},
        {"find by country", [](const HVServerManager& c) { return c.findServers("C7").size(); }},
        {"find by state", [](const HVServerManager& c) { return c.findServersByState("S3").size(); }},
    };

    double times[2][4] = {};
    double indexing[2] = {};
    const std::size_t sizes[2] = {1000, 10000};
    for (int s = 0; s < 2; ++s) {
        HVServerManager catalogue(neighbours.datalayer, neighbours.settings, neighbours.reporter,
                                  neighbours.keys);
        auto servers = makeServers(sizes[s]);
        // Once per refresh: the index and the country grouping are built when a list arrives (the
        // refresh moves the decoded list in).
        const auto start = std::chrono::steady_clock::now();
        catalogue.setServers(std::move(servers));
        indexing[s] =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        for (int o = 0; o < 4; ++o) {
            times[s][o] = timeIt([&] { return operations[o].second(catalogue); });
        }
    }
    bool ok = true;
    std::printf("%-22s %12s %12s %10s\n", "operation", "1k (us)", "10k (us)", "10k/1k");
    for (int o = 0; o < 4; ++o) {
        const double ratio = times[1][o] / std::max(times[0][o], 0.001);
        std::printf("%-22s %12.2f %12.2f %10.2f\n", operations[o].first, times[0][o], times[1][o], ratio);
        ok = ok && times[1][o] < 1000.0 && ratio <= 12.0;
    }
    std::printf("goal (each under 1 ms at 10k, ratio at most 12): %s\n", ok ? "met" : "NOT met");
    std::printf("once per refresh, not in the goal: indexing a new list %.0f us (1k), %.0f us (10k)\n",
                indexing[0], indexing[1]);
    return 0;
}
