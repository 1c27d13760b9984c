#pragma once
// Scripted pinger for tests: per host a summary to report, or a failure to create or to start.
// Summaries are held until deliverPending() (from any thread) unless delivery is immediate.

#include "platform/Pinger.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hv {

class PingerFakeFactory : public PingerFactory {
public:
    enum class Outcome { Report, FailCreate, FailStart };

    // Replies with these round-trip times (ms) in order, the rest of the target count lost; an empty
    // list is a target that never answers.
    void script(const std::string& host, std::vector<double> roundTripsMs);
    void failCreate(const std::string& host);
    void failStart(const std::string& host);
    void setImmediateDelivery(bool immediate);

    std::shared_ptr<Pinger> create(const std::string& host, const PingConfiguration& configuration) override;

    // Calls the completions of every started pinger not yet reported; returns how many.
    int deliverPending();
    // Hosts of every started pinger, in start order: the echo traffic the test would have caused.
    std::vector<std::string> startedHosts() const;
    PingConfiguration lastConfiguration() const;
    int lastTargetCount() const;

private:
    friend class PingerFake;
    struct Script {
        Outcome outcome = Outcome::Report;
        std::vector<double> roundTripsMs;
    };
    void started(const std::string& host, std::shared_ptr<Pinger> pinger, int targetCount);

    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::vector<std::string> startedHosts_;
    std::vector<std::shared_ptr<Pinger>> pending_;
    PingConfiguration lastConfiguration_;
    int lastTargetCount_ = 0;
    bool immediate_ = false;
};

class PingerFake : public Pinger, public std::enable_shared_from_this<PingerFake> {
public:
    PingerFake(PingerFakeFactory& factory, std::string host, bool failStart,
               std::vector<double> roundTripsMs);
    void setCompletion(Completion completion) override;
    void setTargetCount(int count) override;
    bool start() override;
    void deliver();

private:
    PingerFakeFactory& factory_;
    std::string host_;
    bool failStart_;
    std::vector<double> roundTripsMs_;
    Completion completion_;
    int targetCount_ = 0;
};

} // namespace hv
