#pragma once

#include "common/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace hv {

using TimerId = std::uint64_t;

// Timers and "after N seconds" go through this, so timing logic is tested with ManualScheduler
// instead of sleeping. Ids are never 0, so 0 can mean "no timer".
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs fn once, `delay` from now.
    virtual TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Runs fn every `period` (first run one period from now) until cancelled.
    virtual TimerId every(std::chrono::milliseconds period, std::function<void()> fn) = 0;
    // Cancelling an unknown or finished timer does nothing. A task may cancel itself.
    virtual void cancel(TimerId id) = 0;
    virtual const Clock& clock() const = 0;
};

} // namespace hv
