/*
 * Summarises the round-trip times of one ping run, counting replies only and skipping lost
 * requests.
 */
#include "platform/Pinger.h"

#include <algorithm>
#include <cmath>

namespace hv {

std::optional<PingRoundTripStatistics> PingSummary::statisticsOf(const std::vector<PingResponse>& responses) {
    std::vector<double> times;
    for (const auto& response : responses) {
        if (response.roundTripMs)
            times.push_back(*response.roundTripMs);
    }
    if (times.empty())
        return std::nullopt;
    PingRoundTripStatistics statistics;
    statistics.minimumMs = *std::min_element(times.begin(), times.end());
    statistics.maximumMs = *std::max_element(times.begin(), times.end());
    double sum = 0;
    for (double time : times)
        sum += time;
    statistics.meanMs = sum / times.size();
    double squares = 0;
    for (double time : times)
        squares += (time - statistics.meanMs) * (time - statistics.meanMs);
    // This is the population deviation. For example, replies 10 and 30 around one loss give mean
    // 20, squares 100 + 100 = 200, 200 / 2 = 100, deviation 10.
    statistics.standardDeviationMs = std::sqrt(squares / times.size());
    return statistics;
}

} // namespace hv
