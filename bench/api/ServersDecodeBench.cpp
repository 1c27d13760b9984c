// Decoding and validating a `servers` answer of 5,000 servers (parse, check against the selection
// set, build the record) against a bare nlohmann-json parse of the same text, in one run. Prints the
// ratio of the medians; the goal is at most 3.
#include "api/GraphQLResult.h"
#include "api/ServersQuery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace hv;
using Clock = std::chrono::steady_clock;

namespace {

std::string answerText(int servers) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < servers; ++i) {
        std::string n = std::to_string(i);
        nlohmann::json dc = {{"__typename", "HvVpnDatacenter"},
                             {"name", "Datacenter " + n},
                             {"country", i % 3 ? "US" : "DE"},
                             {"countryName", i % 3 ? "United States" : "Germany"},
                             {"state", i % 2 ? nlohmann::json("CA") : nlohmann::json(nullptr)},
                             {"city", "City " + n},
                             {"distance", i * 1.25}};
        list.push_back({{"__typename", "HvVpnServer"},
                        {"id", "server-" + n},
                        {"publicKey", "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg="},
                        {"endpointIp", "198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                        {"dns",
                         {{"default", "10.53.0.1"},
                          {"ad_blocking", "10.53.0.2"},
                          {"malware_blocking", "10.53.0.3"},
                          {"ad_malware_blocking", "10.53.0.4"}}},
                        {"status", "online"},
                        {"datacenter", dc}});
    }
    return nlohmann::json{{"data", {{"servers", list}}}}.dump(2);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F> double timeMicros(F f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    const std::string text = answerText(5000);
    std::size_t sink = 0;
    std::vector<double> bare, decoded;
    for (int r = 0; r < rounds; ++r) { // interleaved, so both see the same machine state
        bare.push_back(timeMicros([&] { sink += nlohmann::json::parse(text).size(); }));
        decoded.push_back(timeMicros([&] {
            auto result = parseGraphQLResult(nlohmann::json::parse(text), ServersQuery::Data::selections());
            auto& ok = std::get<GraphQLResult>(result);
            ServersQuery::Data data(gql::fromResultMap, std::move(*ok.data));
            sink += data.resultMap()["servers"].size();
        }));
    }
    double b = median(bare), d = median(decoded);
    std::printf("servers answer: %zu bytes, 5000 servers, %d rounds (sink %zu)\n", text.size(), rounds, sink);
    std::printf("bare JSON parse:           %10.0f us\n", b);
    std::printf("parse + decode + validate: %10.0f us\n", d);
    std::printf("ratio: %.2f (goal: at most 3)\n", d / b);
    return 0;
}
