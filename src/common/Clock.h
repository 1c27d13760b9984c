#pragma once

#include <atomic>
#include <chrono>

namespace hv {

using TimePoint = std::chrono::system_clock::time_point;

// Wall-clock time, and time since boot. Code that needs "now" takes a Clock so tests can drive time by
// hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Runs on through a suspend, and no setting of the wall clock (by the user, NTP, a resume) moves
    // it: how long something lasted is measured on this, never as a difference of now().
    virtual std::chrono::nanoseconds sinceBoot() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    std::chrono::nanoseconds sinceBoot() const override;
    static const SystemClock& instance();
};

// A clock that only moves when told to. Thread-safe.
class ManualClock final : public Clock {
public:
    // Starts at 2024-03-03 09:05:07 UTC unless given a time: fixed, so tests are repeatable.
    ManualClock();
    explicit ManualClock(TimePoint start);
    TimePoint now() const override;
    std::chrono::nanoseconds sinceBoot() const override;
    // The wall clock set to `t`, as a user or NTP sets it: time since boot does not move.
    void set(TimePoint t);
    // Time passes: both move.
    void advance(std::chrono::nanoseconds d);

private:
    std::atomic<std::chrono::system_clock::rep> ticks_;
    std::atomic<std::chrono::nanoseconds::rep> bootTicks_;
};

} // namespace hv
