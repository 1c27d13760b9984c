// Times the catalogue operations the location screens and the connect path use, over a catalogue of
// 1,000 and one of 10,000 servers, and prints each time and the 10k/1k ratio. Goal: each under 1 ms
// at 10k, ratio at most 12.
#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFake.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVServerManager.h"
#include "vpn/HVVPNHelper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace hv;
using Server = ServersQuery::Data::Server;

namespace {

struct NoDatalayer final : HVServerDatalayer {
    void servers(Completion<std::optional<ServersQuery::Data>>) override {}
    void serverDetails(const std::string&, const std::string&,
                       Completion<std::optional<RequestDetailsMutation::Data>>) override {}
};

// A service-like spread: about 60 countries, a third of the servers in the US with 20 states.
std::vector<Server> makeServers(std::size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> distance(1.0, 20000.0);
    std::vector<Server> servers;
    servers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bool us = i % 3 == 0;
        const int country = static_cast<int>(i % 59);
        const std::string code = us ? "US" : "C" + std::to_string(country);
        const std::string name = us ? "United States" : "Country " + std::to_string(country);
        std::optional<std::string> state;
        if (us) {
            state = "S" + std::to_string(i % 20);
        }
        servers.emplace_back(
            "server-" + std::to_string(i), "key", "198.51.100.1", Json(), "online",
            Server::Datacenter("dc-" + std::to_string(i % 400), code, name, state, "city", distance(random)));
    }
    return servers;
}

// Median time of one call, in microseconds.
double timeIt(const std::function<std::size_t()>& operation) {
    std::vector<double> samples;
    std::size_t sink = 0;
    for (int i = 0; i < 201; ++i) {
        const auto start = std::chrono::steady_clock::now();
        sink += operation();
        samples.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (sink == 0) {
        std::puts("(no results)");
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main() {
    const auto folder =
        std::filesystem::temp_directory_path() / ("hv-catalogue-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SettingsStore settings(folder / "settings.json");
    SecretStoreFake secrets;
    ManualScheduler scheduler;
    NullCrashReporter reporter;
    HVVPNHelper helper(reporter, folder / "HalvernHelper");
    HVKeyManager keys(helper, settings, secrets, scheduler);
    NoDatalayer datalayer;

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
        HVServerManager catalogue(datalayer, settings, reporter, keys);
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
    std::filesystem::remove_all(folder);
    return 0;
}
