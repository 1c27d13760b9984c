#include "ui/kit/HVFrameClock.h"

#include <algorithm>
#include <cmath>

namespace hv::ui {

qint64 HVFrameClock::durationMs() const {
    return frameRate_ > 0 ? qint64(std::ceil(totalFrames_ * 1000.0 / frameRate_)) : 0;
}

qint64 HVFrameClock::framesAt(qint64 elapsedMs) const {
    return qint64(std::floor(elapsedMs * frameRate_ / 1000.0));
}

int HVFrameClock::frameAt(qint64 elapsedMs) const {
    if (totalFrames_ <= 0 || frameRate_ <= 0)
        return 0;
    qint64 index = framesAt(elapsedMs);
    return looping_ ? int(index % totalFrames_) : int(std::min<qint64>(index, totalFrames_ - 1));
}

qint64 HVFrameClock::msUntilNextFrame(qint64 elapsedMs) const {
    if (totalFrames_ <= 0 || frameRate_ <= 0)
        return 1;
    qint64 next = framesAt(elapsedMs) + 1;
    // The boundary computed in floating point may land a millisecond either side of where framesAt()
    // sees it; step to the first millisecond framesAt() agrees with.
    auto due = qint64(std::ceil(next * 1000.0 / frameRate_));
    while (due > elapsedMs + 1 && framesAt(due - 1) >= next)
        --due;
    while (framesAt(due) < next)
        ++due;
    return std::max<qint64>(1, due - elapsedMs);
}

} // namespace hv::ui
