#pragma once
// ICMP echo client: one pinger per target, started once, reporting one summary when it has collected
// its target count of results (replies or losses).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

struct PingConfiguration {
    double intervalSeconds = 1.0;            // between echo requests
    double timeoutSeconds = 5.0;             // a request without a reply counts as lost after this
    bool handleBackgroundTransitions = true; // no meaning on Linux; kept so callers state their wish
};

struct PingResponse {
    int sequence = 0;
    std::optional<double> roundTripMs; // empty for a lost request
};

struct PingRoundTripStatistics {
    double minimumMs = 0;
    double maximumMs = 0;
    double meanMs = 0;
    double standardDeviationMs = 0; // population deviation: divided by the number of replies
};

struct PingSummary {
    std::vector<PingResponse> responses;
    int packetsSent = 0;
    int packetsReceived = 0;
    std::optional<PingRoundTripStatistics> roundTrip; // empty when no reply came

    // Statistics of the round-trip times of the replies among `responses`; empty without replies.
    static std::optional<PingRoundTripStatistics> statisticsOf(const std::vector<PingResponse>& responses);
};

// One echo run against one host. Keeps itself alive after start() until it has called its
// completion, so the caller may drop its reference.
class Pinger {
public:
    using Completion = std::function<void(const PingSummary&)>;
    virtual ~Pinger() = default;
    // Called once, on a thread of the pinger's choosing.
    virtual void setCompletion(Completion completion) = 0;
    virtual void setTargetCount(int count) = 0;
    // False when the run cannot be started; the completion is then never called.
    virtual bool start() = 0;
};

class PingerFactory {
public:
    virtual ~PingerFactory() = default;
    // Null when no pinger can be made for the host text (not an address or host name).
    virtual std::shared_ptr<Pinger> create(const std::string& host,
                                           const PingConfiguration& configuration) = 0;
};

} // namespace hv
