/*
 * Tests for ManualScheduler, which runs its tasks only inside advance(). Before running each task
 * it moves its clock to that task's due time, so tasks see time pass in steps. The tests cover
 * ordering, repeating tasks, cancellation and tasks scheduled from within tasks.
 */
#include "common/ManualScheduler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

TEST(ManualScheduler, RunsTasksInTimeOrderWithTheClockAtTheirDueTime) {
    hv::ManualScheduler s;
    const auto start = s.clock().now();
    std::vector<std::string> ran;
    // Registered first but due last; "a" and "b" share a due time and run in the order they were
    // registered.
    s.after(3s, [&] { ran.push_back("c@" + std::to_string((s.clock().now() - start) / 1s)); });
    s.after(1s, [&] { ran.push_back("a@" + std::to_string((s.clock().now() - start) / 1s)); });
    s.after(1s, [&] { ran.push_back("b@" + std::to_string((s.clock().now() - start) / 1s)); });
    s.advance(999ms);
    EXPECT_TRUE(ran.empty());
    s.advance(10s);
    EXPECT_EQ(ran, (std::vector<std::string>{"a@1", "b@1", "c@3"}));
    // After the tasks run, the clock still goes on to the end of both advances: 999 ms + 10 s.
    EXPECT_EQ(s.clock().now() - start, 10999ms);
    EXPECT_EQ(s.pending(), 0u);
}

TEST(ManualScheduler, RepeatingTaskRunsEachPeriodUntilItCancelsItself) {
    hv::ManualScheduler s;
    int ticks = 0;
    hv::TimerId id = 0;
    // The lambda captures id by reference, and id is set before any tick runs because tasks run
    // only inside advance().
    id = s.every(5s, [&] {
        if (++ticks == 3)
            s.cancel(id);
    });
    s.advance(4s);
    EXPECT_EQ(ticks, 0);
    // Ticks are due at 5, 10 and 15 s; cancelling on the third stops the task, which would
    // otherwise have run 12 times in 64 s.
    s.advance(60s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(s.pending(), 0u);
}

TEST(ManualScheduler, TaskScheduledByATaskRunsInTheSameAdvanceWhenDue) {
    hv::ManualScheduler s;
    std::vector<int> ran;
    s.after(1s, [&] {
        ran.push_back(1);
        s.after(2s, [&] { ran.push_back(2); }); // due at 3 s
        // Though due at once, it runs after the current task ends, and the 2 s task, due exactly
        // at the end of advance(3s), still runs in that advance.
        s.after(0s, [&] { ran.push_back(0); }); // due now, after this task
    });
    const auto cancelled = s.after(2s, [&] { ran.push_back(-1); });
    s.cancel(cancelled);
    // An unknown id is ignored.
    s.cancel(12345); // unknown: nothing
    s.advance(3s);
    EXPECT_EQ(ran, (std::vector<int>{1, 0, 2}));
}
