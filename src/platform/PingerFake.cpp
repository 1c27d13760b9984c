/*
 * Test pingers whose results come from per-host scripts held by the factory. create() looks up the
 * host's script, and start() registers the pinger with the factory. The factory then delivers at
 * once or queues the pinger until deliverPending(). deliver() builds the summary from the script
 * and the target count. One mutex guards the factory's state, and the factory calls completions
 * only after releasing it.
 */
#include "platform/PingerFake.h"

namespace hv {

void PingerFakeFactory::script(const std::string& host, std::vector<double> roundTripsMs) {
    std::lock_guard lock(mutex_);
    // A later script for the same host replaces the earlier one, of whatever kind.
    scripts_[host] = Script{Outcome::Report, std::move(roundTripsMs)};
}

void PingerFakeFactory::failCreate(const std::string& host) {
    std::lock_guard lock(mutex_);
    scripts_[host] = Script{Outcome::FailCreate, {}};
}

void PingerFakeFactory::failStart(const std::string& host) {
    std::lock_guard lock(mutex_);
    scripts_[host] = Script{Outcome::FailStart, {}};
}

void PingerFakeFactory::setImmediateDelivery(bool immediate) {
    std::lock_guard lock(mutex_);
    immediate_ = immediate;
}

std::shared_ptr<Pinger> PingerFakeFactory::create(const std::string& host,
                                                  const PingConfiguration& configuration) {
    std::lock_guard lock(mutex_);
    // The configuration is recorded before the script is checked, so a failed create still updates
    // the last configuration.
    lastConfiguration_ = configuration;
    // An unscripted host reports with no replies: every request of its target count is lost.
    Script script = scripts_.count(host) ? scripts_[host] : Script{Outcome::Report, {}};
    if (script.outcome == Outcome::FailCreate)
        return nullptr;
    return std::make_shared<PingerFake>(*this, host, script.outcome == Outcome::FailStart,
                                        script.roundTripsMs);
}

void PingerFakeFactory::started(const std::string& host, std::shared_ptr<Pinger> pinger, int targetCount) {
    bool immediate;
    {
        std::lock_guard lock(mutex_);
        startedHosts_.push_back(host);
        lastTargetCount_ = targetCount;
        immediate = immediate_;
        if (!immediate)
            pending_.push_back(pinger);
    }
    // Delivery happens after the lock is released, so a completion can call back into the factory
    // without deadlocking on the non-recursive mutex.
    if (immediate)
        std::static_pointer_cast<PingerFake>(pinger)->deliver();
}

int PingerFakeFactory::deliverPending() {
    std::vector<std::shared_ptr<Pinger>> pending;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the queue under the lock, so pingers started by a completion during
        // this loop wait for the next call.
        pending.swap(pending_);
    }
    for (auto& pinger : pending)
        std::static_pointer_cast<PingerFake>(pinger)->deliver();
    return static_cast<int>(pending.size());
}

std::vector<std::string> PingerFakeFactory::startedHosts() const {
    std::lock_guard lock(mutex_);
    return startedHosts_;
}

PingConfiguration PingerFakeFactory::lastConfiguration() const {
    std::lock_guard lock(mutex_);
    return lastConfiguration_;
}

int PingerFakeFactory::lastTargetCount() const {
    std::lock_guard lock(mutex_);
    return lastTargetCount_;
}

PingerFake::PingerFake(PingerFakeFactory& factory, std::string host, bool failStart,
                       std::vector<double> roundTripsMs)
    : factory_(factory), host_(std::move(host)), failStart_(failStart),
      roundTripsMs_(std::move(roundTripsMs)) {}

void PingerFake::setCompletion(Completion completion) {
    completion_ = std::move(completion);
}

void PingerFake::setTargetCount(int count) {
    targetCount_ = count;
}

bool PingerFake::start() {
    // A pinger scripted to fail start never reaches the factory, so it is neither listed as
    // started nor delivered.
    if (failStart_)
        return false;
    factory_.started(host_, shared_from_this(), targetCount_);
    return true;
}

void PingerFake::deliver() {
    PingSummary summary;
    summary.packetsSent = targetCount_;
    for (int sequence = 1; sequence <= targetCount_; ++sequence) {
        PingResponse response{sequence, std::nullopt};
        // Times beyond the target count are ignored. For example, target 3 with times [5, 7] gives
        // replies for sequences 1 and 2 and a loss for 3: 3 sent, 2 received.
        if (static_cast<size_t>(sequence) <= roundTripsMs_.size()) {
            response.roundTripMs = roundTripsMs_[sequence - 1];
            ++summary.packetsReceived;
        }
        summary.responses.push_back(response);
    }
    summary.roundTrip = PingSummary::statisticsOf(summary.responses);
    if (completion_)
        completion_(summary);
}

} // namespace hv
