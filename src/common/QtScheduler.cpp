#include "common/QtScheduler.h"

#include <QThread>
#include <QTimer>

namespace hv {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

QtScheduler::~QtScheduler() = default; // the timers are children and go with us

void QtScheduler::inOwnThread(std::function<void()> work) {
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

TimerId QtScheduler::start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fn) {
    const TimerId id = nextId_++;
    inOwnThread([this, id, interval, repeat, fn = std::move(fn)]() mutable {
        auto* timer = new QTimer(this);
        timer->setSingleShot(!repeat);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(std::max(interval, std::chrono::milliseconds(repeat ? 1 : 0)));
        timers_[id] = timer;
        connect(timer, &QTimer::timeout, this, [this, id, repeat, fn = std::move(fn)] {
            if (!repeat) {
                auto it = timers_.find(id);
                if (it == timers_.end())
                    return;
                it->second->deleteLater();
                timers_.erase(it);
                fn();
            } else {
                // Copy: the task may cancel its own timer.
                auto task = fn;
                task();
            }
        });
        timer->start();
    });
    return id;
}

TimerId QtScheduler::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    return start(delay, false, std::move(fn));
}

TimerId QtScheduler::every(std::chrono::milliseconds period, std::function<void()> fn) {
    return start(period, true, std::move(fn));
}

void QtScheduler::cancel(TimerId id) {
    inOwnThread([this, id] {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        timers_.erase(it);
    });
}

} // namespace hv
