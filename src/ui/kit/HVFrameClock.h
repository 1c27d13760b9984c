#pragma once
// Which frame of an animation shows at a time since it started, and when the next one is due.
//
//   HVFrameClock clock(30, 45, /*looping=*/true);
//   clock.frameAt(elapsedMs);            // the frame to show now
//   clock.msUntilNextFrame(elapsedMs);   // how long the current one stays
//
// Times are whole milliseconds, as timers count them: a frame is due at the first millisecond at
// which it shows, so a timer started with msUntilNextFrame() fires neither before the next frame
// (a tick that shows nothing) nor after it (a frame that never shows on an idle thread).

#include <QtGlobal>

namespace hv::ui {

class HVFrameClock {
public:
    HVFrameClock() = default;
    HVFrameClock(double frameRate, int totalFrames, bool looping)
        : frameRate_(frameRate), totalFrames_(totalFrames), looping_(looping) {}

    void setLooping(bool looping) { looping_ = looping; }

    // The whole run of a play-once animation.
    qint64 durationMs() const;
    // A looping animation wraps; a play-once one stays on its last frame.
    int frameAt(qint64 elapsedMs) const;
    // At least 1.
    qint64 msUntilNextFrame(qint64 elapsedMs) const;

private:
    // Frames since the start, not wrapped.
    qint64 framesAt(qint64 elapsedMs) const;

    double frameRate_ = 0;
    int totalFrames_ = 0;
    bool looping_ = false;
};

} // namespace hv::ui
