#include "ui/kit/HVFrameClock.h"

#include <gtest/gtest.h>

using hv::ui::HVFrameClock;

namespace {

TEST(HVFrameClock, ATimerSetForTheNextFrameWakesOnItsFirstMillisecond) {
    // Rates whose frame intervals are not whole milliseconds, as the files have them, and some that are.
    for (double rate : {30.0, 29.97, 24.0, 25.0, 60.0, 7.0}) {
        HVFrameClock clock(rate, 1 << 20, true); // long enough not to wrap here
        for (qint64 now = 0; now < 3000; ++now) {
            qint64 wait = clock.msUntilNextFrame(now);
            ASSERT_GE(wait, 1);
            // Not a millisecond early (the tick would show the same frame again) nor late (the next
            // frame would show late, or never once the delay passes a frame).
            ASSERT_EQ(clock.frameAt(now + wait), clock.frameAt(now) + 1) << rate << " fps at " << now;
            ASSERT_EQ(clock.frameAt(now + wait - 1), clock.frameAt(now)) << rate << " fps at " << now;
        }
    }
}

TEST(HVFrameClock, LoopingWrapsAndPlayOnceHoldsItsLastFrame) {
    // 45 frames at 30 fps: frame n shows from n * 33.3 ms, the run lasts 1.5 s.
    HVFrameClock looping(30, 45, true);
    HVFrameClock once(30, 45, false);
    struct Case {
        qint64 ms;
        int looping;
        int once;
    };
    for (Case c : {Case{0, 0, 0}, Case{33, 0, 0}, Case{34, 1, 1}, Case{1499, 44, 44}, Case{1500, 0, 44},
                   Case{1534, 1, 44}, Case{3000, 0, 44}}) {
        EXPECT_EQ(looping.frameAt(c.ms), c.looping) << c.ms;
        EXPECT_EQ(once.frameAt(c.ms), c.once) << c.ms;
    }
    EXPECT_EQ(once.durationMs(), 1500);
    // At the end of the loop the next tick is the first frame of the next run.
    EXPECT_EQ(looping.frameAt(1499 + looping.msUntilNextFrame(1499)), 0);

    HVFrameClock nothing;
    EXPECT_EQ(nothing.frameAt(100), 0);
    EXPECT_EQ(nothing.msUntilNextFrame(100), 1);
}

} // namespace
