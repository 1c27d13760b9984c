/*
 * Checks the delivery rules of an observable value, a background runner and a Qt-backed scheduler,
 * all of which hand callbacks to the main thread. Tests that cross threads wait through spinUntil
 * with a ten-second limit. A reset subscription handle or a deleted context stops further calls,
 * and timing tests bound both how early and how late the scheduler runs tasks.
 */
#include "common/Observable.h"

#include "QtTestSupport.h"
#include "common/Background.h"
#include "common/QtScheduler.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using hv::testing::spinUntil;

TEST(Observable, NewSubscriberGetsTheCurrentValueThenEveryChange) {
    hv::Observable<int> value(1);
    std::vector<int> seen;
    // Subscribing delivers the current value 1 at once; setting 2 twice delivers it twice, so set
    // does not filter equal values.
    auto sub = value.subscribe(nullptr, [&](const int& v) { seen.push_back(v); });
    value.set(2);
    value.set(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
    // Resetting the handle ends delivery, but the later set still updates the stored value that
    // get returns.
    sub.reset();
    value.set(3);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(value.get(), 3);
}

TEST(Observable, DestroyedContextEndsTheSubscription) {
    hv::Observable<int> value;
    int calls = 0;
    auto* context = new QObject;
    auto sub = value.subscribe(context, [&](const int&) { ++calls; });
    // The one call counted is the initial delivery made during subscribe; deleting the context
    // must drop the subscription so set(5) adds none.
    delete context;
    value.set(5);
    EXPECT_EQ(calls, 1); // only the initial value
}

TEST(Observable, SetFromAnotherThreadIsDeliveredOnTheMainThread) {
    hv::Observable<int> value;
    std::vector<QThread*> threads;
    int last = 0;
    auto sub = value.subscribe(nullptr, [&](const int& v) {
        threads.push_back(QThread::currentThread());
        last = v;
    });
    // The set runs on a std::thread that is joined, yet every call, the initial one included, must
    // land on the application's main thread.
    std::thread([&] { value.set(42); }).join();
    ASSERT_TRUE(spinUntil([&] { return last == 42; }, std::chrono::seconds(10)));
    for (QThread* t : threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

TEST(Background, ResultReachesALiveContextOnTheMainThreadOnly) {
    QObject alive;
    int result = 0;
    QThread* workThread = nullptr;
    hv::runInBackground(
        &alive,
        [&] {
            workThread = QThread::currentThread();
            return 7;
        },
        [&](int r) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            result = r;
        });
    ASSERT_TRUE(spinUntil([&] { return result == 7; }, std::chrono::seconds(10)));
    EXPECT_NE(workThread, QCoreApplication::instance()->thread());

    // The work blocks until release is set, so the context is deleted while it still runs;
    // waitForDone lets it finish and processEvents flushes any queued completion before checking
    // it never ran.
    bool called = false;
    auto* gone = new QObject;
    std::atomic<bool> release{false};
    hv::runInBackground(
        gone,
        [&] {
            while (!release)
                QThread::msleep(1);
        },
        [&] { called = true; });
    delete gone;
    release = true;
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(QtScheduler, RunsOnceRepeatsAndCancels) {
    hv::QtScheduler scheduler;
    int once = 0, repeated = 0;
    scheduler.after(std::chrono::milliseconds(1), [&] { ++once; });
    hv::TimerId id = 0;
    id = scheduler.every(std::chrono::milliseconds(1), [&] {
        // Cancelling from inside its own callback must stop the repeat at exactly three runs; id
        // is captured by reference because it is assigned only after every returns.
        if (++repeated == 3)
            scheduler.cancel(id);
    });
    const auto never = scheduler.after(std::chrono::milliseconds(1), [&] { ADD_FAILURE(); });
    scheduler.cancel(never);
    ASSERT_TRUE(spinUntil([&] { return once == 1 && repeated == 3; }, std::chrono::seconds(10)));
    // A further 20 ms of event processing gives a fourth run the chance to show up.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(repeated, 3);
}

// The event loop's wait may end a thousandth of its length late (a fifth of that when niced): a
// long wait is asked to end earlier than that, a short one is not cut.
TEST(QtScheduler, AWaitEndsAheadOfTheKernelsSlackOnlyWhenItIsLong) {
    using namespace std::chrono;
    for (const nanoseconds remaining : {nanoseconds(seconds(5)), nanoseconds(seconds(60)),
                                        nanoseconds(milliseconds(200)), nanoseconds(milliseconds(51))}) {
        // For 5 seconds the lead must lie between 25 ms and 2.5 s; 51 ms still gets one, while 50
        // ms and shorter get zero.
        const auto ahead = hv::QtScheduler::wakeAhead(remaining);
        EXPECT_GT(ahead, remaining / 200) << remaining.count();
        EXPECT_LT(ahead, remaining / 2) << remaining.count();
    }
    for (const nanoseconds remaining :
         {nanoseconds::zero(), nanoseconds(milliseconds(1)), nanoseconds(milliseconds(50))})
        EXPECT_EQ(hv::QtScheduler::wakeAhead(remaining), nanoseconds::zero()) << remaining.count();
}

// Waking ahead never runs a task early, once or repeated; a repeated task keeps its period's grid.
TEST(QtScheduler, TasksNeverRunBeforeTheirDeadline) {
    using namespace std::chrono;
    hv::QtScheduler scheduler;
    const auto start = steady_clock::now();
    steady_clock::time_point onceAt{};
    std::vector<steady_clock::time_point> repeatedAt;
    scheduler.after(milliseconds(300), [&] { onceAt = steady_clock::now(); });
    hv::TimerId id = 0;
    id = scheduler.every(milliseconds(120), [&] {
        repeatedAt.push_back(steady_clock::now());
        if (repeatedAt.size() == 3)
            scheduler.cancel(id);
    });
    ASSERT_TRUE(spinUntil([&] { return onceAt != steady_clock::time_point{} && repeatedAt.size() == 3; },
                          seconds(10)));
    // The run at index i must come at least i + 1 periods after start, so the third repeat comes
    // at 360 ms or later.
    EXPECT_GE(onceAt - start, milliseconds(300));
    for (std::size_t i = 0; i < repeatedAt.size(); ++i)
        EXPECT_GE(repeatedAt[i] - start, milliseconds(120) * (i + 1)) << i;
}
