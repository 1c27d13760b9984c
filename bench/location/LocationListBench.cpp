// Times what the location picker asks of its list model, over a catalogue of 1,000 and one of 10,000
// servers: the full build (favourites, every country, the expanded country's states) and the search
// filter per keystroke. Prints each time and the 10k/1k ratio. Goal: each under 16 ms (one frame)
// at 10k, ratio at most 12.
#include "SyntheticCatalogue.h"
#include "app/location/HVLocationListModel.h"
#include "vpn/HVServerManager.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace hv;
using hv::bench::Server;

namespace {

// A third of the servers in the US with 50 states; the rest spread over one country per 40 servers,
// so the list grows with the catalogue.
std::vector<Server> makeServers(std::size_t count) {
    return bench::syntheticServers(count, std::max<std::size_t>(1, count / 40), 50, "Republic of Country ");
}

double timeIt(const std::function<std::size_t()>& operation) {
    return bench::medianMicros(operation, 101);
}

} // namespace

int main() {
    bench::CatalogueNeighbours neighbours("hv-location-bench");

    const char* const names[] = {"full list", "full list, US expanded", "keystroke (1 letter)",
                                 "keystroke (whole word)"};
    constexpr int operationCount = 4;
    double times[2][operationCount] = {};
    std::size_t rows[2] = {};
    const std::size_t sizes[2] = {1000, 10000};
    for (int s = 0; s < 2; ++s) {
        HVServerManager catalogue(neighbours.datalayer, neighbours.settings, neighbours.reporter,
                                  neighbours.keys);
        catalogue.setServers(makeServers(sizes[s]));
        HVFavoritesStore favorites(neighbours.settings);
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
    return 0;
}
