#pragma once

#include "common/Scheduler.h"

#include <QObject>
#include <atomic>
#include <map>

class QTimer;

namespace hv {

// Scheduler on QTimer. Tasks run on the thread this object lives in (the main thread for the app).
// after/every/cancel may be called from any thread.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    TimerId every(std::chrono::milliseconds period, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    const Clock& clock() const override { return SystemClock::instance(); }

private:
    TimerId start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fn);
    void inOwnThread(std::function<void()> work);

    std::atomic<TimerId> nextId_{1};
    std::map<TimerId, QTimer*> timers_; // touched only in this object's thread
};

} // namespace hv
