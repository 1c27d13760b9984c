// Times what the location picker asks of its list model, over a catalogue of 1,000 and one of 10,000
// servers: the full build (favourites, every country, the expanded country's states) and the search
// filter per keystroke. Prints each time and the 10k/1k ratio. Goal: each under 16 ms (one frame)
// at 10k, ratio at most 12.
#include "app/location/HVLocationListModel.h"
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
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace hv;
using Server = ServersQuery::Data::Server;

namespace {

struct NoDatalayer final : HVServerDatalayer {
    void servers(Completion<std::optional<ServersQuery::Data>>) override {}
    void serverDetails(const std::string&, const std::string&,
                       Completion<std::optional<RequestDetailsMutation::Data>>) override {}
};

// A third of the servers in the US with 50 states; the rest spread over one country per 40 servers,
// so the list grows with the catalogue.
std::vector<Server> makeServers(std::size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> distance(1.0, 20000.0);
    const std::size_t countries = std::max<std::size_t>(1, count / 40);
    std::vector<Server> servers;
    servers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bool us = i % 3 == 0;
        const std::size_t country = i % countries;
        const std::string code = us ? "US" : "C" + std::to_string(country);
        const std::string name = us ? "United States" : "Republic of Country " + std::to_string(country);
        std::optional<std::string> state;
        if (us) {
            state = "S" + std::to_string(i % 50);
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
    for (int i = 0; i < 101; ++i) {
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
        std::filesystem::temp_directory_path() / ("hv-location-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SettingsStore settings(folder / "settings.json");
    SecretStoreFake secrets;
    ManualScheduler scheduler;
    NullCrashReporter reporter;
    HVVPNHelper helper(reporter, folder / "HalvernHelper");
    HVKeyManager keys(helper, settings, secrets, scheduler);
    NoDatalayer datalayer;

    const char* const names[] = {"full list", "full list, US expanded", "keystroke (1 letter)",
                                 "keystroke (whole word)"};
    constexpr int operationCount = 4;
    double times[2][operationCount] = {};
    std::size_t rows[2] = {};
    const std::size_t sizes[2] = {1000, 10000};
    for (int s = 0; s < 2; ++s) {
        HVServerManager catalogue(datalayer, settings, reporter, keys);
        catalogue.setServers(makeServers(sizes[s]));
        HVFavoritesStore favorites(settings);
        std::vector<std::string> starred;
        for (std::size_t i = 0; i < sizes[s]; i += sizes[s] / 20) {
            starred.push_back("server-" + std::to_string(i));
        }
        favorites.setFavorites(starred);
        HVLocationListModel model(
            [&catalogue]() -> const std::vector<Server>& { return catalogue.servers(); }, favorites);
        model.setCountries(catalogue.serversGroupedByCountry());
        const auto us = std::find_if(model.countries().begin(), model.countries().end(),
                                     [](const auto& c) { return c.code == "US"; });

        times[s][0] = timeIt([&] {
            model.setCurrentlyExpandedCountry(std::nullopt);
            model.reloadAllServerData(false);
            return model.locationsToShow().size();
        });
        times[s][1] = timeIt([&] {
            model.setCurrentlyExpandedCountry(*us);
            model.reloadAllServerData(true);
            return model.locationsToShow().size();
        });
        rows[s] = model.locationsToShow().size();
        times[s][2] = timeIt([&] {
            model.showSearchResult("r");
            return model.locationsToShow().size();
        });
        times[s][3] = timeIt([&] {
            model.showSearchResult("republic of country 1");
            return model.locationsToShow().size();
        });
    }
    bool ok = true;
    std::printf("%-26s %12s %12s %10s\n", "operation", "1k (us)", "10k (us)", "10k/1k");
    for (int o = 0; o < operationCount; ++o) {
        const double ratio = times[1][o] / std::max(times[0][o], 0.001);
        std::printf("%-26s %12.2f %12.2f %10.2f\n", names[o], times[0][o], times[1][o], ratio);
        ok = ok && times[1][o] < 16000.0 && ratio <= 12.0;
    }
    std::printf("rows of the full list: %zu (1k), %zu (10k)\n", rows[0], rows[1]);
    std::printf("goal (each under 16 ms at 10k, ratio at most 12): %s\n", ok ? "met" : "NOT met");
    std::filesystem::remove_all(folder);
    return 0;
}
