#include "common/Clock.h"

namespace hv {

const SystemClock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

namespace {
// 2024-03-03 09:05:07 UTC
constexpr std::chrono::seconds kManualStart{1709456707};
} // namespace

ManualClock::ManualClock() : ManualClock(TimePoint(kManualStart)) {}

ManualClock::ManualClock(TimePoint start) : ticks_(start.time_since_epoch().count()) {}

TimePoint ManualClock::now() const {
    return TimePoint(TimePoint::duration(ticks_.load()));
}

void ManualClock::set(TimePoint t) {
    ticks_.store(t.time_since_epoch().count());
}

void ManualClock::advance(std::chrono::nanoseconds d) {
    ticks_.fetch_add(std::chrono::duration_cast<TimePoint::duration>(d).count());
}

} // namespace hv
