#pragma once
// The text of a `servers` answer shaped like the service's, for the benchmarks that start from the
// answer.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace hv::bench {

// `servers` servers spread evenly over `locations` places: place 0 is the US with its states, one
// state per place, until `usStates` of them; every other place is a country of its own.
inline std::string syntheticServersAnswer(std::size_t servers, std::size_t locations, std::size_t usStates) {
    // Written server by server: a document of the whole list would make the benchmark's own peak
    // memory that of the thing it measures.
    std::string text = "{\"data\":{\"servers\":[";
    for (std::size_t i = 0; i < servers; ++i) {
        // Room for all of it once the first server's size is known (later ones have longer numbers),
        // so that growing the text does not hold two copies of it at once either.
        if (i == 1)
            text.reserve(text.size() + (text.size() + 64) * servers);
        const std::string n = std::to_string(i);
        const std::size_t place = i % locations;
        const bool us = place < usStates;
        const nlohmann::json datacenter = {
            {"__typename", "HvVpnDatacenter"},
            {"name", "Datacenter " + n},
            {"country", us ? "US" : "C" + std::to_string(place)},
            {"countryName", us ? "United States" : "Country " + std::to_string(place)},
            {"state", us ? nlohmann::json("S" + std::to_string(place)) : nlohmann::json(nullptr)},
            {"city", "City " + n},
            {"distance", static_cast<double>(i) * 1.25}};
        const nlohmann::json server = {
            {"__typename", "HvVpnServer"},
            {"id", "server-" + n},
            {"publicKey", "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg="},
            {"endpointIp", "198.18." + std::to_string(i / 250 % 256) + "." + std::to_string(i % 250)},
            {"dns",
             {{"default", "10.53.0.1"},
              {"ad_blocking", "10.53.0.2"},
              {"malware_blocking", "10.53.0.3"},
              {"ad_malware_blocking", "10.53.0.4"}}},
            {"status", "online"},
            {"datacenter", datacenter}};
        if (i > 0)
            text += ',';
        text += server.dump();
    }
    text += "]}}";
    return text;
}

} // namespace hv::bench
