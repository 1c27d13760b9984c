#pragma once

#include "common/Scheduler.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <map>

class QTimer;

namespace hv {

// Scheduler on QTimer. Tasks run on the thread this object lives in (the main thread for the app).
// after/every/cancel may be called from any thread.
//
// A task runs at its deadline, not a few milliseconds after it: the kernel lets a wait of the event
// loop end up to a thousandth of its length late (5 ms on the validator's 5 s tick, which a connect
// waits through), so a long wait ends a little early and a short one reaches the deadline.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    TimerId every(std::chrono::milliseconds period, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    const Clock& clock() const override { return SystemClock::instance(); }

    // How long before `remaining` runs out the event loop is asked to wake: more than the kernel's
    // slack on a wait that long, nothing on a short one. For the tests.
    static std::chrono::nanoseconds wakeAhead(std::chrono::nanoseconds remaining);

private:
    struct Timer {
        QTimer* qtimer = nullptr;
        std::chrono::steady_clock::time_point deadline;
        std::chrono::milliseconds period{0}; // zero: runs once
        std::function<void()> fn;
    };

    TimerId start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fn);
    void inOwnThread(std::function<void()> work);
    void arm(Timer& timer);
    void onTimeout(TimerId id);

    std::atomic<TimerId> nextId_{1};
    std::map<TimerId, Timer> timers_; // touched only in this object's thread
};

} // namespace hv
