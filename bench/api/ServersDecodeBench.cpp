// Decoding and validating a `servers` answer of 5,000 servers (the application's bounded reading
// straight into the records, with their checks) against a bare nlohmann-json parse of the same text,
// in one run. Prints the ratio of the medians; the goal is at most 3.
#include "SyntheticServersAnswer.h"
#include "api/ServersAnswerReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace hv;
using Clock = std::chrono::steady_clock;

namespace {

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
    // Spread over the US (with one state) and two other countries.
    const std::string text = bench::syntheticServersAnswer(5000, 3, 1);
    std::size_t sink = 0;
    std::vector<double> bare, decoded;
    for (int r = 0; r < rounds; ++r) { // interleaved, so both see the same machine state
        bare.push_back(timeMicros([&] { sink += nlohmann::json::parse(text).size(); }));
        decoded.push_back(timeMicros([&] {
            // The application's own reading: within the nesting and size bounds, each server decoded
            // as it is read.
            ServersAnswerReader reader;
            auto result = reader.parse(*reader.read(text));
            std::get<GraphQLResult>(result);
            sink += reader.take().servers()->size();
        }));
    }
    double b = median(bare), d = median(decoded);
    std::printf("servers answer: %zu bytes, 5000 servers, %d rounds (sink %zu)\n", text.size(), rounds, sink);
    std::printf("bare JSON parse:           %10.0f us\n", b);
    std::printf("parse + decode + validate: %10.0f us\n", d);
    std::printf("ratio: %.2f (goal: at most 3)\n", d / b);
    return 0;
}
