#pragma once
// The animation players of one area, bottom to top. Every player covers the whole area and is added
// above the ones before it, so the newest one is what the user sees; a finished player keeps showing
// its last frame.
//
// Players are never taken away while they can still be seen: once a player's animation has ended
// (finished, or stopped), every player under it is released (stopped without its completion, then
// deleted). The ended player's last frame is the resting look the ones under it were showing, so the
// picture does not change, and a loader left spinning under a newer animation stops costing frames.
// On top of that the stack never holds more than `maxPlayers`: a burst of statuses cannot pile them
// up either. The pinned player (the one the owner still stops or replaces) is never released; under
// an ended player it is only hidden.

#include "ui/kit/HVAnimationPlayer.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <vector>

namespace hv::ui {

class HVAnimationStack : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPlayers = 6;

    HVAnimationStack(QWidget* container, QSize playerSize, QObject* parent = nullptr);

    // A new player above the others, with the animation of this name loaded (a missing animation
    // gives a player that shows nothing and ends at once when played).
    HVAnimationPlayer* add(const QString& animationName);
    // Plays `player` (one of this stack's); `completion` runs when it ends, unless it was released.
    void play(HVAnimationPlayer* player, HVAnimationPlayer::Completion completion = {});

    void setPinned(HVAnimationPlayer* player) { pinned_ = player; }

    // The live players, bottom to top.
    std::vector<HVAnimationPlayer*> players() const;

private:
    void ended(HVAnimationPlayer* player);
    void release(HVAnimationPlayer* player);
    void prune();

    QPointer<QWidget> container_;
    QSize playerSize_;
    std::vector<QPointer<HVAnimationPlayer>> players_;
    QPointer<HVAnimationPlayer> pinned_;
};

} // namespace hv::ui
