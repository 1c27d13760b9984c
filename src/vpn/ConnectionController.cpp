#include "vpn/ConnectionController.h"

#include "common/Log.h"
#include "vpn/ConnectAttempt.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVConnetionValidator.h"
#include "vpn/HVVPNManager.h"
#include "vpn/HVVpnTunnelsManager.h"
#include "vpn/HelperFailureText.h"

namespace hv {

namespace {
constexpr std::chrono::seconds reconnectPause{2};
constexpr std::chrono::seconds requestedReconnectPause{1};
constexpr const char* tunnelTakenAwayText = "Your VPN tunnel was taken down outside Halvern. ";
constexpr const char* disconnectEndedText =
    "Your VPN is disconnected now: the VPN tunnel that Halvern could not take down when you asked is down.";
constexpr const char* dnsLostText =
    "Halvern disconnected the VPN: your network changed your DNS settings and Halvern could not point "
    "them back at the VPN, so your lookups would have gone outside the VPN: ";
constexpr const char* piecesLostText =
    "Halvern disconnected the VPN: another program on this computer keeps removing what keeps your "
    "traffic inside the VPN, so it would have gone outside the VPN. Connect again once that program "
    "leaves the VPN's routing alone (missing: ";

std::optional<ApiErrors> errorsOfHelper(const std::optional<HVError>& error) {
    return error ? std::optional<ApiErrors>(ApiErrors{ApiError::object(*error)}) : std::nullopt;
}
} // namespace

ConnectionController::ConnectionController(HVVPNManager& choice, HVVpnTunnelsManager& tunnel,
                                           HVServerManager& catalogue, HVTunnelCandidates& candidates,
                                           HVKeyManager& keys, HVConnetionValidator& validator,
                                           SettingsStore& settings, Scheduler& scheduler,
                                           CrashReporter& crashReporter)
    : choice_(choice), tunnel_(tunnel), catalogue_(catalogue), candidates_(candidates), keys_(keys),
      validator_(validator), settings_(settings), scheduler_(scheduler), crashReporter_(crashReporter) {
    validator_.setTunnelStatusSource([this] { return tunnelStatus.get(); });
    const auto verdict = tunnel_.judgeTraces();
    if (verdict.finding == TunnelTraces::Finding::anotherUsersTunnel) {
        logInfo("[HVVPNTunnelsManager] -> The tunnel up belongs to " + verdict.whose() +
                "; it is left alone");
    }
    if (verdict.finding != TunnelTraces::Finding::leftBehind) {
        setStatus(TunnelStatus::inactive);
        return;
    }
    // A tunnel left behind by an earlier run was never validated by this one and has no watchdog:
    // shown "Connected" it could hide a dead tunnel for good, so it is taken down instead.
    logInfo("[HVVPNTunnelsManager] -> A tunnel was left behind by an earlier run; taking it down");
    setStatus(TunnelStatus::deactivating);
    takeDown({}, {});
}

ConnectionController::~ConnectionController() {
    validator_.setTunnelStatusSource({});
    scheduler_.cancel(watchdogTimer_);
    scheduler_.cancel(pauseTimer_);
    scheduler_.cancel(periodWatchTimer_);
    scheduler_.cancel(lateTunnelTimer_);
    tunnel_.integrity().stop();
}

void ConnectionController::setStatus(TunnelStatus status) {
    if (status == TunnelStatus::inactive) {
        // No tunnel of this user's: nothing of one is left to watch or to finish.
        tunnelWhole_ = false;
        leftTunnelCompleted_ = false;
        downLeftUp_.reset();
        tunnel_.dns().forget();
    }
    tunnelStatus.set(status);
    if (status == TunnelStatus::inactive) {
        watchForLateTunnel();
    }
}

void ConnectionController::connect(HVErrorsCompletion completion) {
    ++commandsAsked_;
    startAttempt(From::choice, std::move(completion));
}

void ConnectionController::connectToCandidates(HVErrorsCompletion completion) {
    startAttempt(From::candidates, std::move(completion));
}

void ConnectionController::startAttempt(From from, HVErrorsCompletion completion) {
    // A new attempt: whatever an earlier one still has in flight is stale from here on.
    const auto run = generations_.next();
    validator_.stop();
    cancelPause();
    // Its tunnel is whole only once it is active; what the resolver held for an earlier one says
    // nothing of it. A "down" that left a tunnel up comes before this attempt's own tasks, in the
    // tunnel's order: whatever goes away from here on is this attempt's concern.
    tunnelWhole_ = false;
    downLeftUp_.reset();
    tunnel_.dns().forget();
    auto attempt = std::make_shared<ConnectAttempt>(*this, run, std::move(completion));
    attempt_ = attempt;
    switch (from) {
    case From::choice:
        attempt->start();
        break;
    case From::candidates:
        setStatus(TunnelStatus::activating);
        attempt->startWithCandidates();
        break;
    case From::tunnelUp:
        setStatus(TunnelStatus::activating);
        attempt->startWithTunnelUp();
        break;
    }
}

void ConnectionController::connectTo(std::optional<HVVPNManagerConfig> choice,
                                     HVErrorsCompletion completion) {
    if (choice) {
        logDebug("Set config: " + choice->description());
        choice_.setConfig(std::move(choice));
    } else {
        logDebug("Set automatic server");
        choice_.setConfig(HVVPNManagerConfig::automatic());
    }
    ++commandsAsked_;
    reconnect(Reason::newChoice, {}, std::move(completion));
}

void ConnectionController::cancel() {
    ++commandsAsked_;
    if (tunnelStatus.get() != TunnelStatus::activating) {
        return;
    }
    setStatus(TunnelStatus::deactivating);
    const auto attempt = attempt_.lock();
    if (!attempt || !attempt->current()) {
        // No step of an attempt is under way to finish it (a disconnect asked for already ended it).
        setStatus(TunnelStatus::inactive);
        return;
    }
    attempt->cancel();
}

void ConnectionController::clear() {
    choice_.clear();
}

Generations::Ticket ConnectionController::endRun() {
    // Ends whatever attempt is under way: its later answers must not bring a tunnel back up.
    auto run = generations_.next();
    stopWatchdog();
    stopPeriodWatch();
    tunnel_.integrity().stop();
    validator_.stop();
    cancelPause();
    return run;
}

void ConnectionController::becomeActive() {
    // Only a tunnel seen now can vanish later; a helper that makes none (a test's fake) leaves the
    // check off rather than reconnecting for ever. Seen before "Connected" is told: a process stopped
    // right after telling it (a suspend) may wake beside another user's tunnel, which must not pass
    // for one never seen.
    ownTunnelSeenActive_ = tunnel_.ownTunnelUp();
    // An "up" of this user's that ran to its end had its turn after any run given up on before it.
    tunnel_.forgetUpGivenUp();
    stopLateTunnelWatch();
    tunnelWhole_ = true;
    leftTunnelCompleted_ = false;
    setStatus(TunnelStatus::active);
    networkFailureCount_ = 0;
    monitorIp();
    watchEveryPeriod();
    const auto candidate = tunnel_.currentCandidate();
    tunnel_.integrity().watch(
        TunnelIntegrity::Expected::routing(candidate ? candidate->routedRangesHere() : ""), watchdogInterval,
        generations_.current().guard([this](const auto& pieces) { onPiecesMissing(pieces); }));
    if (reconnectRun_.current() && !reconnectDetail_.empty()) {
        logInfo("[HVVPNTunnelsManager] -> the tunnel was built again (" + reconnectDetail_ + ")");
    }
    reconnectRun_ = {};
    tunnel_.updateDefaultPortConfiguration();
}

void ConnectionController::pauseThen(std::chrono::seconds pause, std::function<void()> next) {
    scheduler_.cancel(pauseTimer_);
    pauseTimer_ = scheduler_.after(pause, [this, next = std::move(next)] {
        pauseTimer_ = 0;
        next();
    });
}

void ConnectionController::cancelPause() {
    scheduler_.cancel(pauseTimer_);
    pauseTimer_ = 0;
}

void ConnectionController::tell(const std::string& title, const ApiErrors& errors) {
    if (alertPresenter_) {
        alertPresenter_(title, errors);
    }
}

void ConnectionController::disconnect(HVErrorsCompletion completion) {
    ++commandsAsked_;
    // An attempt still gathering candidates must not hand them to the tunnel afterwards.
    generations_.next();
    scheduler_.after(std::chrono::milliseconds(0),
                     generations_.whileOwnerLives([this, completion = std::move(completion)] {
                         logDebug("Dicsonnect");
                         takeDown(completion, completion);
                     }));
}

void ConnectionController::takeDown(HVErrorsCompletion whenSettled, HVErrorsCompletion whenReplaced,
                                    AfterDown aim) {
    const auto run = endRun();
    if (tunnelStatus.get() != TunnelStatus::deactivating) {
        setStatus(TunnelStatus::waiting);
    }
    leftTunnelLooks_ = 0;
    askDown(run, busyRetries, std::move(whenSettled), std::move(whenReplaced), aim);
}

void ConnectionController::askDown(const Generations::Ticket& run, int retriesLeft,
                                   HVErrorsCompletion whenSettled, HVErrorsCompletion whenReplaced,
                                   AfterDown aim) {
    tunnel_.runDown(run.guard(
        [this, run, retriesLeft, whenSettled, whenReplaced, aim](const std::optional<HVError>& error,
                                                                 const std::string&) {
            // Nothing was done while another run held the tunnel: its step is short, so one more
            // try usually gets through.
            if (HelperAnswer::kindOf(error) == HelperAnswer::Kind::busy && retriesLeft > 0) {
                logInfo(
                    "[HVVPNTunnelsManager] -> the tunnel is busy with another run; asking for down again");
                pauseThen(busyRetryPause, run.guard([this, run, retriesLeft, whenSettled, whenReplaced, aim] {
                    askDown(run, retriesLeft - 1, whenSettled, whenReplaced, aim);
                }));
                return;
            }
            settleAfterDown(run, error, whenSettled, whenReplaced, aim);
        },
        // A connect that started meanwhile owns the status now.
        [whenReplaced](const std::optional<HVError>& error, const std::string&) {
            complete(whenReplaced, errorsOfHelper(error));
        }));
}

void ConnectionController::askDownAgain(const Generations::Ticket& run, HVErrorsCompletion whenSettled,
                                        HVErrorsCompletion whenReplaced, AfterDown aim) {
    ++leftTunnelLooks_;
    pauseThen(watchdogInterval, run.guard([this, run, whenSettled, whenReplaced, aim] {
        askDown(run, 0, whenSettled, whenReplaced, aim);
    }));
}

void ConnectionController::settleAfterDown(const Generations::Ticket& run,
                                           const std::optional<HVError>& error,
                                           const HVErrorsCompletion& whenSettled,
                                           const HVErrorsCompletion& whenReplaced, AfterDown aim) {
    // Whatever HalvernHelper answered, the status is what the machine holds: only this user's own
    // live tunnel is "Connected"; another user's, or none, is not.
    if (!tunnel_.ownTunnelUp()) {
        if (error) {
            logInfo("[HVVPNTunnelsManager] -> HalvernHelper down answered: " + error->description +
                    "; no tunnel of this user is up");
        }
        setStatus(TunnelStatus::inactive);
        complete(whenSettled, errorsOfHelper(error));
        return;
    }
    const std::string why = error ? error->description : std::string("the tunnel is still up");
    logWarning("[HVVPNTunnelsManager] -> the tunnel could not be taken down: " + why);
    if (!tunnelWhole_) {
        // No attempt validated this tunnel or set its DNS server (a run given up on brought it up late):
        // shown "Connected" it would carry the lookups to the network's resolver, in the clear. While
        // another run holds the tunnel, that run's end frees it for the "down"; past the time any run
        // given up on can last, or after a step that failed, the tunnel is finished instead.
        const auto kind = HelperAnswer::kindOf(error);
        const bool held = kind == HelperAnswer::Kind::busy || kind == HelperAnswer::Kind::timedOut;
        if (leftTunnelCompleted_ || (held && leftTunnelLooks_ * watchdogInterval < lateUpWindow)) {
            logInfo(
                "[HVVPNTunnelsManager] -> asking for down again in a period; the tunnel reads disconnecting");
            askDownAgain(run, whenSettled, whenReplaced, aim);
            return;
        }
        logWarning(
            "[HVVPNTunnelsManager] -> a tunnel no attempt finished stays up; validating it and setting "
            "its DNS before it reads connected");
        leftTunnelCompleted_ = true;
        startAttempt(From::tunnelUp, {});
        complete(whenSettled, textErrors(stillConnectedText(error)));
        return;
    }
    // Still carrying the traffic: shown as it is, and watched whole (its resolver too) as any active
    // tunnel. Its going away later is the end of this down.
    becomeActive();
    downLeftUp_ = aim;
    const ApiErrors errors = textErrors(stillConnectedText(error));
    if (whenSettled) {
        whenSettled(errors);
    } else {
        tell(stillConnectedTitle, errors);
    }
}

void ConnectionController::reconnect(Reason reason, std::string detail, HVErrorsCompletion completion) {
    if (reason != Reason::tunnelFailed) {
        ++commandsAsked_;
    }
    if (reason == Reason::newChoice && tunnelStatus.get() != TunnelStatus::active) {
        // Nothing of this user's is up to take down: the new choice connects at once.
        connect(std::move(completion));
        return;
    }
    // A connect or disconnect asked for before the tunnel is down replaces this one: nothing follows.
    auto rebuild = [this, reason, detail = std::move(detail),
                    completion](const std::optional<ApiErrors>& errors) {
        // A tunnel that could not be taken down is not built again on top of itself; the user
        // hears why it stays as it is.
        if (tunnelStatus.get() != TunnelStatus::inactive) {
            if (errors) {
                completion ? completion(errors) : tell(stillConnectedTitle, *errors);
            }
            return;
        }
        if (reason == Reason::newChoice) {
            connect(completion);
            return;
        }
        const bool failed = reason == Reason::tunnelFailed;
        pauseThen(failed ? reconnectPause : requestedReconnectPause,
                  generations_.current().guard([this, failed, detail] {
                      if (failed) {
                          tunnel_.setTunnelConfigurationIndex(0);
                      }
                      connectToCandidates(
                          [this, title = std::string(failed ? "Connection Failed" : "Connect Error")](
                              const std::optional<ApiErrors>& errors) {
                              if (errors) {
                                  tell(title, *errors);
                              }
                          });
                      reconnectRun_ = generations_.current();
                      reconnectDetail_ = detail;
                  }));
    };
    if (reason == Reason::newChoice) {
        disconnect(rebuild);
        return;
    }
    takeDown(rebuild, {}, AfterDown::rebuild);
}

void ConnectionController::rebuildOrEnd(const std::string& detail) {
    if (downLeftUp_ == AfterDown::stayDown) {
        // The user asked for this tunnel to go: a failing one is not built again.
        logWarning("[HVVPNTunnelsManager] -> the tunnel a disconnect left up failed" +
                   (detail.empty() ? std::string() : " (" + detail + ")") + "; taking it down");
        takeDown({}, {});
        return;
    }
    reconnect(Reason::tunnelFailed, detail);
}

void ConnectionController::stopWatchdog() {
    scheduler_.cancel(watchdogTimer_);
    watchdogTimer_ = 0;
}

void ConnectionController::monitorIp() {
    stopWatchdog();
    watchdogTimer_ = scheduler_.after(watchdogInterval, [this, run = generations_.current()] {
        watchdogTimer_ = 0;
        onWatchdogTick(run);
    });
}

void ConnectionController::onWatchdogTick(const Generations::Ticket& run) {
    if (!run.current() || tunnelStatus.get() != TunnelStatus::active) {
        return;
    }
    // With the interface gone (its wireguard-go killed, say) traffic leaves outside the tunnel while
    // the public-address query still succeeds, so only looking at the interface notices it.
    if (ownTunnelSeenActive_ && !tunnel_.ownTunnelUp()) {
        onTunnelTakenAway();
        return;
    }
    tunnel_.confirmInternetConnectivity(run.guard([this, run](const std::optional<ApiErrors>& errors) {
        if (!errors) {
            monitorIp();
            return;
        }
        // An unreachable API says nothing about the tunnel: rebuilding a working one would only
        // cut the user off for seconds, again and again while the outage lasts. The handshake
        // decides, by the rule that validated the tunnel.
        validator_.checkHandshake(run.guard([this](bool fresh) {
            if (tunnelStatus.get() != TunnelStatus::active) {
                return;
            }
            if (fresh) {
                logDebug("[HVVPNTunnelsManager] -> the public-address query failed; the handshake is fresh");
                monitorIp();
                return;
            }
            // Successes in between do not reset the count: the fourth failure since the tunnel
            // became active rebuilds it.
            ++networkFailureCount_;
            if (networkFailureCount_ >= watchdogFailureLimit) {
                logDebug("Issuing reconnect because of ip fetch failure in connected state");
                rebuildOrEnd({});
                return;
            }
            monitorIp();
        }));
    }));
}

void ConnectionController::watchEveryPeriod() {
    stopPeriodWatch();
    // Apart from the public-address watchdog, whose ticks wait for a query that can take seconds, and
    // longer after a network change: a rewritten resolver sends lookups outside the tunnel at once,
    // and another user's tunnel in the place of this one would be shown as this user's meanwhile.
    periodWatchTimer_ =
        scheduler_.every(watchdogInterval, [this, run = generations_.current()] { onPeriodTick(run); });
}

void ConnectionController::stopPeriodWatch() {
    scheduler_.cancel(periodWatchTimer_);
    periodWatchTimer_ = 0;
    resolverBeingRestored_ = false;
}

void ConnectionController::onPeriodTick(const Generations::Ticket& run) {
    if (!run.current() || tunnelStatus.get() != TunnelStatus::active || resolverBeingRestored_) {
        return;
    }
    // A tunnel taken down by another hand puts the resolver back with it: that is what happened, not
    // a network that changed the resolver.
    if (ownTunnelSeenActive_ && !tunnel_.ownTunnelUp()) {
        onTunnelTakenAway();
        return;
    }
    TunnelDns& dns = tunnel_.dns();
    if (!dns.changed()) {
        return;
    }
    const std::string server = dns.server();
    logWarning("[HVVPNTunnelsManager] -> the resolver was changed while connected; setting the VPN's DNS "
               "server " +
               server + " again");
    resolverBeingRestored_ = true;
    tunnel_.runDnssetup(server, run.guard([this, server](const std::optional<HVError>& error,
                                                         const std::string& output) {
        resolverBeingRestored_ = false;
        if (!error && tunnel_.dns().watching()) {
            logInfo("[HVVPNTunnelsManager] -> the resolver holds the VPN's DNS server " + server + " again");
            return;
        }
        const std::string why = error ? error->description : "the resolver does not hold " + server;
        logWarning("[HVVPNTunnelsManager] -> the VPN's DNS server could not be set again: " + why);
        crashReporter_.logError(crashDomain, 1024, "Unable to setup DNS server values: logs " + output);
        tell(disconnectedTitle, textErrors(dnsLostText + (error ? helperFailureReason(*error) : why + ".")));
        takeDown({}, {});
    }));
}

void ConnectionController::onTunnelTakenAway() {
    if (downLeftUp_ == AfterDown::stayDown) {
        // A "down" of this user's that could not answer in time has ended since, or the tunnel it left
        // was taken away: either way, what the user asked for is done.
        logInfo("[HVVPNTunnelsManager] -> the tunnel a disconnect left up is down now");
        endRun();
        setStatus(TunnelStatus::inactive);
        tell(disconnectedTitle, textErrors(disconnectEndedText));
        return;
    }
    if (const auto denied = tunnel_.helper().accessError()) {
        // The package was removed, or this user may no longer use HalvernHelper: no reconnect could
        // succeed. What the tunnel left (the IPv6 settings) is put back as after any disconnect.
        logWarning("[HVVPNTunnelsManager] -> the tunnel was taken down outside Halvern, and HalvernHelper "
                   "cannot be used: " +
                   denied->description);
        tell(disconnectedTitle,
             textErrors(tunnelTakenAwayText + std::string("Halvern cannot connect again: ") +
                        denied->description));
        takeDown({}, {});
        return;
    }
    if (tunnel_.anotherUsersTunnel()) {
        // The machine's traffic is another user's now; their tunnel and settings are theirs.
        logWarning("[HVVPNTunnelsManager] -> the tunnel was taken down outside Halvern; another user's "
                   "tunnel is up now");
        endRun();
        setStatus(TunnelStatus::inactive);
        tell(disconnectedTitle,
             textErrors(tunnelTakenAwayText + std::string("Another user of this computer is connected to the "
                                                          "VPN now.")));
        return;
    }
    if (downLeftUp_ == AfterDown::rebuild) {
        // The "down" of a rebuild that did not answer in time has ended since: the rebuild goes on.
        logInfo("[HVVPNTunnelsManager] -> the tunnel a rebuild's down left up is down now; reconnecting");
        reconnect(Reason::tunnelFailed);
        return;
    }
    logWarning("[HVVPNTunnelsManager] -> the tunnel was taken down outside Halvern; reconnecting");
    tell(disconnectedTitle, textErrors(tunnelTakenAwayText + std::string("Halvern is connecting again.")));
    reconnect(Reason::tunnelFailed);
}

void ConnectionController::onPiecesMissing(const std::vector<std::string>& pieces) {
    const std::string what = TunnelIntegrity::listed(pieces);
    const auto now = scheduler_.clock().sinceBoot();
    if (!piecesRebuiltAt_ || now - *piecesRebuiltAt_ > piecesLostAgainWindow) {
        piecesRebuiltAt_ = now;
        rebuildOrEnd("it had lost " + what);
        return;
    }
    auto told = [this, what](const std::optional<ApiErrors>&) {
        if (tunnelStatus.get() != TunnelStatus::inactive) {
            return;
        }
        logWarning("[HVVPNTunnelsManager] -> disconnected: the tunnel lost " + what +
                   " again right after it was built again");
        tell(disconnectedTitle, textErrors(piecesLostText + what + ")."));
    };
    takeDown(told, told);
}

void ConnectionController::watchForLateTunnel() {
    if (lateTunnelTimer_ != 0 || !tunnel_.upGivenUp()) {
        return;
    }
    lateTunnelTimer_ = scheduler_.every(watchdogInterval, [this] { onLateTunnelTick(); });
}

void ConnectionController::stopLateTunnelWatch() {
    scheduler_.cancel(lateTunnelTimer_);
    lateTunnelTimer_ = 0;
}

void ConnectionController::onLateTunnelTick() {
    if (!tunnel_.upGivenUp()) {
        stopLateTunnelWatch();
        return;
    }
    if (tunnel_.upsGivenUp() != lateLookGiveUps_) {
        lateLookGiveUps_ = tunnel_.upsGivenUp();
        lateLooks_ = 0;
    }
    ++lateLooks_;
    // A connect or a disconnect under way decides about the tunnel itself.
    if (tunnelStatus.get() != TunnelStatus::inactive || !tunnel_.ownTunnelUp()) {
        if (lateLooks_ * watchdogInterval >= lateUpWindow) {
            stopLateTunnelWatch();
            tunnel_.forgetUpGivenUp();
            logInfo("[HVVPNTunnelsManager] -> no HalvernHelper up given up on can still bring the tunnel up; "
                    "no longer looking for it");
        }
        return;
    }
    stopLateTunnelWatch();
    tunnel_.forgetUpGivenUp();
    logWarning("[HVVPNTunnelsManager] -> a HalvernHelper up given up on at its deadline brought this user's "
               "tunnel up since; taking it down");
    takeDown(
        [this](const std::optional<ApiErrors>& errors) {
            if (tunnelStatus.get() == TunnelStatus::inactive) {
                logInfo("[HVVPNTunnelsManager] -> the tunnel the late up brought up is down");
            } else if (errors) {
                tell(stillConnectedTitle, *errors);
            }
        },
        {});
}

} // namespace hv
