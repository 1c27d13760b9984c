// A catalogue of 100,000 servers in 5,000 locations, from the service's answer to a picker a user can
// use: the answer read and checked as the API client does it (the servers read straight into their
// records, the text let go once read), the catalogue's list,
// index and country grouping, and the picker's full list (and the US with its states expanded). Prints the
// time of each step, their sum and the peak resident memory, against the goal: under 1 s from the answer (its
// transfer not counted) and under 300 MiB.
#include "SyntheticCatalogue.h"
#include "SyntheticServersAnswer.h"
#include "api/ServersAnswerReader.h"
#include "app/location/HVLocationListModel.h"
#include "vpn/HVServerManager.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace hv;

namespace {

constexpr std::size_t kServers = 100000;
constexpr std::size_t kLocations = 5000;
constexpr std::size_t kUsStates = 50;

// A figure of /proc/self/status in MiB: "VmHWM" (the peak resident memory so far) or "VmRSS" (now).
double statusMiB(const std::string& field = "VmHWM") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

class Stopwatch {
public:
    double lap() {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

} // namespace

int main() {
    std::string answer = bench::syntheticServersAnswer(kServers, kLocations, kUsStates);
    const std::size_t answerBytes = answer.size();
    const double transferMiB = statusMiB();
    bench::CatalogueNeighbours neighbours("hv-catalogue-answer-bench");
    HVServerManager catalogue(neighbours.datalayer, neighbours.settings, neighbours.reporter,
                              neighbours.keys);
    HVFavoritesStore favorites(neighbours.settings);
    HVLocationListModel picker([&catalogue]() -> const std::vector<HVServer>& { return catalogue.servers(); },
                               favorites);

    Stopwatch watch;
    std::string error;
    ServersAnswerReader reader;
    auto read = reader.read(answer, &error);
    if (!read) {
        std::printf("the answer does not parse: %s\n", error.c_str());
        return 1;
    }
    std::string().swap(answer);
    const double parse = watch.lap();
    const double parsedMiB = statusMiB("VmRSS");
    auto result = reader.parse(std::move(*read));
    auto* checked = std::get_if<GraphQLResult>(&result);
    if (!checked || !checked->data) {
        std::printf("the answer does not decode\n");
        return 1;
    }
    auto servers = reader.take().servers();
    const double recordsMiB = statusMiB("VmRSS");
    const double decode = watch.lap();
    catalogue.setServers(std::move(*servers));
    const double index = watch.lap();
    picker.setCountries(catalogue.serversGroupedByCountry());
    picker.reloadAllServerData(false);
    const std::size_t rows = picker.locationsToShow().size();
    const double list = watch.lap();
    const auto us = std::find_if(picker.countries().begin(), picker.countries().end(),
                                 [](const auto& country) { return country.code == "US"; });
    picker.setCurrentlyExpandedCountry(*us);
    picker.reloadAllServerData(true);
    const std::size_t expandedRows = picker.locationsToShow().size();
    const double expand = watch.lap();
    const double total = parse + decode + index + list + expand;
    const double peak = statusMiB();

    std::printf("answer: %zu servers in %zu locations, %.1f MiB (the client accepts at most %.0f MiB)\n",
                catalogue.servers().size(), kLocations, static_cast<double>(answerBytes) / (1 << 20),
                static_cast<double>(ServersQuery::kMaxCatalogueBytes) / (1 << 20));
    std::printf("%-40s %10.1f ms  (resident after it: %.0f MiB)\n", "read, servers into their records", parse,
                parsedMiB);
    std::printf("%-40s %10.1f ms  (resident after it: %.0f MiB)\n", "check the rest, records handed over",
                decode, recordsMiB);
    std::printf("%-40s %10.1f ms\n", "catalogue: list, index, grouping", index);
    std::printf("%-40s %10.1f ms  (%zu rows)\n", "picker: full list", list, rows);
    std::printf("%-40s %10.1f ms  (%zu rows)\n", "picker: the US expanded", expand, expandedRows);
    std::printf("%-40s %10.1f ms\n", "from the answer to the picker", total);
    std::printf("peak resident memory: %.0f MiB (%.0f MiB of it before the answer was read)\n", peak,
                transferMiB);
    std::printf("goal (under 1 s, under 300 MiB): %s\n", total < 1000.0 && peak < 300.0 ? "met" : "NOT met");
    return 0;
}
