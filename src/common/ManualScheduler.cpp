/*
 * Keeps test timers in a map keyed by id, each with a due time since boot, a period and a sequence
 * number for ties. advance() repeatedly picks, under the mutex, the earliest task due by its
 * target, moves the manual clock to that task's due time, then runs it with the lock released so
 * the task can add or cancel timers.
 */
#include "common/ManualScheduler.h"

#include <algorithm>

namespace hv {

TimerId ManualScheduler::add(std::chrono::milliseconds delay, std::chrono::milliseconds period,
                             std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    TimerId id = nextId_++;
    // A negative delay is clamped to zero, so after(-5ms) is due at once and runs at the next
    // runDue().
    tasks_.emplace(id, Task{clock_.sinceBoot() + std::max(delay, std::chrono::milliseconds(0)), period,
                            std::move(fn), nextSeq_++});
    return id;
}

TimerId ManualScheduler::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    return add(delay, std::chrono::milliseconds(0), std::move(fn));
}

TimerId ManualScheduler::every(std::chrono::milliseconds period, std::function<void()> fn) {
    // A zero period would never let time move on.
    period = std::max(period, std::chrono::milliseconds(1));
    return add(period, period, std::move(fn));
}

void ManualScheduler::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    tasks_.erase(id);
}

std::size_t ManualScheduler::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void ManualScheduler::advance(std::chrono::milliseconds d) {
    // The target is fixed once, so a task scheduled during this call for exactly the target still
    // runs now, and one due later waits.
    const auto target = clock_.sinceBoot() + std::max(d, std::chrono::milliseconds(0));
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            auto next = tasks_.end();
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                if (it->second.due > target)
                    continue;
                if (next == tasks_.end() || it->second.due < next->second.due ||
                    (it->second.due == next->second.due && it->second.seq < next->second.seq))
                    next = it;
            }
            if (next == tasks_.end())
                break;
            Task& task = next->second;
            // The clock only moves forward: a task due before the current time runs at the current
            // time.
            if (task.due > clock_.sinceBoot())
                clock_.advance(task.due - clock_.sinceBoot());
            if (task.period.count() > 0) {
                // A periodic task keeps its function and takes a fresh seq. With every(10ms)
                // scheduled before after(20ms), both are due at 20 ms, but the one-shot (seq 1)
                // runs before the repeat (seq 2).
                fn = task.fn;
                task.due += task.period;
                task.seq = nextSeq_++;
            } else {
                fn = std::move(task.fn);
                tasks_.erase(next);
            }
        }
        // The function was copied or moved out under the lock, so a task may cancel its own id.
        fn();
    }
    if (target > clock_.sinceBoot())
        clock_.advance(target - clock_.sinceBoot());
}

} // namespace hv
