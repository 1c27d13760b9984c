#pragma once
// What the catalogue benchmarks share: a synthetic server list shaped like the service's, the
// catalogue's neighbours with nothing behind them, and the median time of an operation.

#include "common/ManualScheduler.h"
#include "common/SettingsStore.h"
#include "platform/SecretStoreFake.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVKeyManager.h"
#include "vpn/HVServerDatalayer.h"
#include "vpn/HVVPNHelper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace hv::bench {

using Server = ServersQuery::Data::Server;

// A third of the servers in the US, spread over `usStates` states; the rest over `countries`
// countries named `countryName` followed by their number.
inline std::vector<Server> syntheticServers(std::size_t count, std::size_t countries, std::size_t usStates,
                                            const std::string& countryName) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> distance(1.0, 20000.0);
    std::vector<Server> servers;
    servers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bool us = i % 3 == 0;
        const std::size_t country = i % countries;
        const std::string code = us ? "US" : "C" + std::to_string(country);
        const std::string name = us ? "United States" : countryName + std::to_string(country);
        std::optional<std::string> state;
        if (us)
            state = "S" + std::to_string(i % usStates);
        servers.emplace_back(
            "server-" + std::to_string(i), "key", "198.51.100.1", Json(), "online",
            Server::Datacenter("dc-" + std::to_string(i % 400), code, name, state, "city", distance(random)));
    }
    return servers;
}

// Median time of one call over `samples` calls, in microseconds.
inline double medianMicros(const std::function<std::size_t()>& operation, int samples) {
    std::vector<double> times;
    std::size_t sink = 0;
    for (int i = 0; i < samples; ++i) {
        const auto start = std::chrono::steady_clock::now();
        sink += operation();
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (sink == 0)
        std::puts("(no results)");
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// The catalogue's neighbours in a private folder: no service answers and no helper runs.
struct CatalogueNeighbours {
    struct NoDatalayer final : HVServerDatalayer {
        void servers(Completion<std::optional<ServersQuery::Data>>) override {}
        void serverDetails(const std::string&, const std::string&,
                           Completion<std::optional<RequestDetailsMutation::Data>>) override {}
    };

    explicit CatalogueNeighbours(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder);
    }
    ~CatalogueNeighbours() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    SettingsStore settings{folder / "settings.json"};
    SecretStoreFake secrets;
    ManualScheduler scheduler;
    NullCrashReporter reporter;
    HVVPNHelper helper{reporter, folder / "HalvernHelper"};
    HVKeyManager keys{helper, settings, secrets, scheduler};
    NoDatalayer datalayer;
};

} // namespace hv::bench
