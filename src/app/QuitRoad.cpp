#include "app/QuitRoad.h"

#include "app/HVAlert.h"
#include "app/HVAppManager.h"
#include "common/Log.h"

#include <QPointer>

namespace hv {

namespace {

bool comingUpOrUp(TunnelStatus status) {
    return status == TunnelStatus::active || status == TunnelStatus::activating;
}

} // namespace

QuitRoad::QuitRoad(HVAppManager& appManager, Actions actions, QObject* parent)
    : QObject(parent), appManager_(appManager), actions_(std::move(actions)) {}

QuitRoad::~QuitRoad() {
    appManager_.scheduler().cancel(recheckTimer_);
    appManager_.scheduler().cancel(boundTimer_);
}

void QuitRoad::requestByUser() {
    if (state_ != State::running)
        return; // the question is on screen, or the end is under way
    if (appManager_.tunnelStatus() == TunnelStatus::inactive) {
        end(false);
        return;
    }
    // Not only `active`: a connect, wait or disconnect under way also leaves the tunnel or the
    // resolver changed when the process ends in the middle of it.
    state_ = State::asking;
    QPointer<QuitRoad> self(this);
    appManager_.alert().showAlertController(
        kQuestionTitle, "Quitting the application will disconnect you from the VPN",
        [self] {
            if (self && self->state_ == State::asking) {
                logInfo("[QuitRoad] -> the user quits; taking the tunnel down first");
                self->beginTeardown(true);
            }
        },
        "Disconnect",
        [self] {
            if (self && self->state_ == State::asking)
                self->state_ = State::running;
        },
        std::string("Cancel"), AlertDisplay::Rank::notice, AlertDisplay::Default::cancel);
}

void QuitRoad::requestBySystem(const std::string& why) {
    if (state_ == State::tearingDown || state_ == State::ended)
        return;
    logInfo("[QuitRoad] -> " + why + " ends the application; status " +
            std::string(toString(appManager_.tunnelStatus())));
    if (appManager_.tunnelStatus() == TunnelStatus::inactive) {
        end(false);
        return;
    }
    beginTeardown(false);
}

void QuitRoad::beginTeardown(bool byUser) {
    state_ = State::tearingDown;
    QPointer<QuitRoad> self(this);
    boundTimer_ = appManager_.scheduler().after(teardownBound, [self] {
        if (!self)
            return;
        self->boundTimer_ = 0;
        logWarning("[QuitRoad] -> the tunnel did not come down in time; cleaning up before ending");
        self->end(true);
    });
    // Ending in the middle of the teardown would leave the tunnel or the DNS changed, and the user's
    // quit keeps its pause before the end even when the tunnel was already down.
    recheckPending_ = byUser;
    if (byUser) {
        recheckTimer_ = appManager_.scheduler().after(recheckDelay, [self] {
            if (!self)
                return;
            self->recheckTimer_ = 0;
            self->recheckPending_ = false;
            self->step();
        });
    }
    statusWatch_ = appManager_.connection().tunnelStatus.subscribe(
        this, [this](const TunnelStatus& status) { watch(status); });
    step();
}

// Every status is seen here in order as it is published; acting on it waits for the event loop, so
// that nothing is toggled or ended from inside the connection controller's own publishing.
void QuitRoad::watch(TunnelStatus status) {
    if (teardownStarted_ && !comingUpOrUp(status))
        comingDown_ = true;
    QMetaObject::invokeMethod(
        this, [this] { step(); }, Qt::QueuedConnection);
}

void QuitRoad::step() {
    if (state_ != State::tearingDown)
        return;
    const TunnelStatus status = appManager_.tunnelStatus();
    if (status == TunnelStatus::inactive) {
        if (!recheckPending_) {
            logInfo("[QuitRoad] -> the tunnel is down; ending");
            end(false);
        }
        return;
    }
    if (!comingUpOrUp(status))
        return; // coming down, or a reconnection under way that may still come up
    if (!teardownStarted_) {
        // A disconnect, or the cancel of the attempt under way. Once only: a tunnel that comes
        // back up afterwards is the clean-up's, not another HalvernHelper run's.
        teardownStarted_ = true;
        appManager_.toggleVPN();
    } else if (comingDown_) {
        logWarning("[QuitRoad] -> the tunnel could not be taken down; cleaning up before ending");
        end(true);
    }
}

void QuitRoad::end(bool cleanUp) {
    if (state_ == State::ended)
        return;
    stop();
    if (cleanUp)
        actions_.cleanUp();
    actions_.terminate();
}

void QuitRoad::eventLoopEnding() {
    const TunnelStatus status = appManager_.tunnelStatus();
    if (state_ == State::ended || status == TunnelStatus::inactive)
        return;
    stop();
    logWarning("[QuitRoad] -> the event loop ends with the tunnel " + std::string(toString(status)) +
               "; cleaning up");
    actions_.cleanUp();
}

void QuitRoad::stop() {
    state_ = State::ended;
    statusWatch_.reset();
    appManager_.scheduler().cancel(recheckTimer_);
    appManager_.scheduler().cancel(boundTimer_);
    recheckTimer_ = boundTimer_ = 0;
}

} // namespace hv
