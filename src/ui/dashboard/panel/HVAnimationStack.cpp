#include "ui/dashboard/panel/HVAnimationStack.h"

#include <algorithm>

namespace hv::ui {

namespace {
// Set on a player being released: its completion must not run the choreography any more.
constexpr const char* releasedProperty = "hvReleased";
} // namespace

HVAnimationStack::HVAnimationStack(QWidget* container, QSize playerSize, QObject* parent)
    : QObject(parent), container_(container), playerSize_(playerSize) {}

HVAnimationPlayer* HVAnimationStack::add(const QString& animationName) {
    prune();
    for (auto it = players_.begin(); int(players_.size()) >= maxPlayers && it != players_.end();) {
        if (*it == pinned_) {
            ++it;
            continue;
        }
        release(*it);
        it = players_.erase(it);
    }
    auto* player = new HVAnimationPlayer(container_);
    player->setObjectName(QStringLiteral("animationPlayer"));
    player->setGeometry(QRect(QPoint(0, 0), playerSize_));
    player->load(animationName);
    player->raise();
    player->show();
    players_.emplace_back(player);
    return player;
}

void HVAnimationStack::play(HVAnimationPlayer* player, HVAnimationPlayer::Completion completion) {
    QPointer<HVAnimationPlayer> guarded(player);
    QPointer<HVAnimationStack> self(this);
    player->play([self, guarded, completion = std::move(completion)](bool finished) {
        if (!self || !guarded || guarded->property(releasedProperty).toBool())
            return;
        self->ended(guarded);
        if (completion)
            completion(finished);
    });
}

std::vector<HVAnimationPlayer*> HVAnimationStack::players() const {
    std::vector<HVAnimationPlayer*> live;
    for (const auto& player : players_) {
        if (player && !player->property(releasedProperty).toBool())
            live.push_back(player);
    }
    return live;
}

void HVAnimationStack::ended(HVAnimationPlayer* player) {
    prune();
    auto it = std::find(players_.begin(), players_.end(), player);
    if (it == players_.end())
        return;
    auto kept = std::remove_if(players_.begin(), it, [this](const QPointer<HVAnimationPlayer>& below) {
        if (below == pinned_) {
            // Kept for its owner, but out of sight: the ended player's frame is the whole picture,
            // and what shows around its disc must not be an older state's ring.
            if (below)
                below->hide();
            return false;
        }
        release(below);
        return true;
    });
    players_.erase(kept, it);
}

void HVAnimationStack::release(HVAnimationPlayer* player) {
    if (!player)
        return;
    player->setProperty(releasedProperty, true);
    // Ending may be under way in a completion further up the call stack: stop now, delete later.
    player->stop();
    player->hide();
    player->deleteLater();
}

void HVAnimationStack::prune() {
    std::erase_if(players_, [](const QPointer<HVAnimationPlayer>& player) { return player.isNull(); });
}

} // namespace hv::ui
