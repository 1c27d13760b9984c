/*
 * A clock whose time since boot counts suspended time too, with one shared instance. ManualClock
 * keeps wall time and boot time in atomic counters. advance moves both counters together, while
 * set moves only wall time, so a jump in the date never changes the uptime.
 */
#include "common/Clock.h"

#include <time.h>

namespace hv {

std::chrono::nanoseconds SystemClock::sinceBoot() const {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

const SystemClock& SystemClock::instance() {
    // A function-local static, created once on first use; C++ makes that initialisation
    // thread-safe.
    static const SystemClock clock;
    return clock;
}

namespace {
// 2024-03-03 09:05:07 UTC
constexpr std::chrono::seconds kManualStart{1709456707};
// A machine up for an hour.
constexpr std::chrono::nanoseconds kManualUptime = std::chrono::hours(1);
} // namespace

ManualClock::ManualClock() : ManualClock(TimePoint(kManualStart)) {}

// Any start date begins with one hour of uptime.
ManualClock::ManualClock(TimePoint start)
    : ticks_(start.time_since_epoch().count()), bootTicks_(kManualUptime.count()) {}

TimePoint ManualClock::now() const {
    return TimePoint(TimePoint::duration(ticks_.load()));
}

std::chrono::nanoseconds ManualClock::sinceBoot() const {
    return std::chrono::nanoseconds(bootTicks_.load());
}

void ManualClock::set(TimePoint t) {
    ticks_.store(t.time_since_epoch().count());
}

void ManualClock::advance(std::chrono::nanoseconds d) {
    // The step is converted to TimePoint's tick, and any finer remainder is truncated when that
    // tick is coarser than a nanosecond. Boot time takes the full nanoseconds.
    ticks_.fetch_add(std::chrono::duration_cast<TimePoint::duration>(d).count());
    bootTicks_.fetch_add(d.count());
}

} // namespace hv
