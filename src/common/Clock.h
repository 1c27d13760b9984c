#pragma once

#include <atomic>
#include <chrono>

namespace hv {

using TimePoint = std::chrono::system_clock::time_point;

// Wall-clock time. Code that needs "now" takes a Clock so tests can drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    static const SystemClock& instance();
};

// A clock that only moves when told to. Thread-safe.
class ManualClock final : public Clock {
public:
    // Starts at 2024-03-03 09:05:07 UTC unless given a time: fixed, so tests are repeatable.
    ManualClock();
    explicit ManualClock(TimePoint start);
    TimePoint now() const override;
    void set(TimePoint t);
    void advance(std::chrono::nanoseconds d);

private:
    std::atomic<std::chrono::system_clock::rep> ticks_;
};

} // namespace hv
