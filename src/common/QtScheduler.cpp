#include "common/QtScheduler.h"

#include <QThread>
#include <QTimer>

namespace hv {

namespace {
using Nanoseconds = std::chrono::nanoseconds;
using Milliseconds = std::chrono::milliseconds;
// Below this a wait's slack is a few microseconds at most: it is waited in one go.
constexpr Milliseconds kShortWait{50};
} // namespace

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

QtScheduler::~QtScheduler() = default; // the timers are children and go with us

void QtScheduler::inOwnThread(std::function<void()> work) {
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

Nanoseconds QtScheduler::wakeAhead(Nanoseconds remaining) {
    if (remaining <= kShortWait)
        return Nanoseconds::zero();
    // The kernel's slack on a wait is a thousandth of it (a fifth of that for a niced process);
    // twice that, plus a millisecond for the loop's rounding, keeps clear of it.
    return remaining / 100 + Milliseconds(1);
}

TimerId QtScheduler::start(Milliseconds interval, bool repeat, std::function<void()> fn) {
    const TimerId id = nextId_++;
    const auto deadline = std::chrono::steady_clock::now() + interval;
    inOwnThread([this, id, interval, repeat, deadline, fn = std::move(fn)]() mutable {
        Timer timer;
        timer.qtimer = new QTimer(this);
        timer.qtimer->setSingleShot(true);
        timer.qtimer->setTimerType(Qt::PreciseTimer);
        timer.deadline = deadline;
        timer.period = repeat ? std::max(interval, Milliseconds(1)) : Milliseconds::zero();
        timer.fn = std::move(fn);
        connect(timer.qtimer, &QTimer::timeout, this, [this, id] { onTimeout(id); });
        arm(timers_.emplace(id, std::move(timer)).first->second);
    });
    return id;
}

void QtScheduler::arm(Timer& timer) {
    const auto remaining = std::max(Nanoseconds::zero(), timer.deadline - std::chrono::steady_clock::now());
    const auto wait = remaining - wakeAhead(remaining);
    // Rounded up: a wait cut short would only come round again.
    timer.qtimer->start(std::chrono::ceil<Milliseconds>(wait));
}

void QtScheduler::onTimeout(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    Timer& timer = it->second;
    const auto now = std::chrono::steady_clock::now();
    if (now < timer.deadline) { // woke ahead of the kernel's slack: the rest is a short wait
        arm(timer);
        return;
    }
    if (timer.period == Milliseconds::zero()) {
        auto fn = std::move(timer.fn);
        timer.qtimer->deleteLater();
        timers_.erase(it);
        fn();
        return;
    }
    // The next run keeps to the period's grid; runs missed while the thread was busy are not
    // made up.
    timer.deadline += timer.period;
    if (timer.deadline <= now)
        timer.deadline = now + timer.period;
    arm(timer);
    // Copy: the task may cancel its own timer.
    auto task = timer.fn;
    task();
}

TimerId QtScheduler::after(Milliseconds delay, std::function<void()> fn) {
    return start(delay, false, std::move(fn));
}

TimerId QtScheduler::every(Milliseconds period, std::function<void()> fn) {
    return start(period, true, std::move(fn));
}

void QtScheduler::cancel(TimerId id) {
    inOwnThread([this, id] {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        it->second.qtimer->stop();
        it->second.qtimer->deleteLater();
        timers_.erase(it);
    });
}

} // namespace hv
