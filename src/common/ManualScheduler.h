#pragma once

#include "common/Clock.h"
#include "common/Scheduler.h"

#include <map>
#include <mutex>

namespace hv {

// Scheduler for tests: nothing runs until advance(). Tasks run on the thread that calls advance(),
// in order of their due time (ties in the order they were scheduled), with the clock set to each
// task's due time while it runs. Tasks may schedule and cancel others. As real timers, tasks are due
// by time since boot: setting the wall clock (manualClock().set) moves none of them.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler() = default;
    explicit ManualScheduler(TimePoint start) : clock_(start) {}

    TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    TimerId every(std::chrono::milliseconds period, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    const Clock& clock() const override { return clock_; }

    // Moves time forward by d, running every task that falls due on the way.
    void advance(std::chrono::milliseconds d);
    // Runs the tasks already due without moving time.
    void runDue() { advance(std::chrono::milliseconds(0)); }
    // Number of timers still scheduled.
    std::size_t pending() const;
    ManualClock& manualClock() { return clock_; }

private:
    struct Task {
        std::chrono::nanoseconds due;     // since boot
        std::chrono::milliseconds period; // 0 for one-shot
        std::function<void()> fn;
        std::uint64_t seq; // scheduling order, for ties
    };
    TimerId add(std::chrono::milliseconds delay, std::chrono::milliseconds period, std::function<void()> fn);

    ManualClock clock_;
    mutable std::mutex mutex_;
    std::map<TimerId, Task> tasks_;
    TimerId nextId_ = 1;
    std::uint64_t nextSeq_ = 0;
};

} // namespace hv
