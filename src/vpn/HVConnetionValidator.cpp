/*
 * Polls a freshly raised WireGuard tunnel until its handshake proves it works or its time runs
 * out. validateConnection opens a numbered attempt with a repeating Scheduler timer. Each tick
 * checks the tunnel status, then verifyWireguardConnection and checkHandshake fetch the helper's
 * statistics and judge the handshake age through HandshakeAgeTracker. finish is the exit for a
 * verdict: it closes the attempt, cancels the timer and calls the stored completion once. The
 * attempt number and the open flag let late ticks and helper answers discard themselves.
 */
#include "vpn/HVConnetionValidator.h"

#include "common/Log.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVVPNHelper.h"
#include "vpn/HVWireguardRuntimeInfo.h"

#include <algorithm>

namespace hv {

HVConnetionValidator::HVConnetionValidator(HVVPNHelper& helper, Scheduler& scheduler,
                                           CrashReporter& crashReporter, StatusSource tunnelStatus)
    : helper_(helper), scheduler_(scheduler), crashReporter_(crashReporter),
      tunnelStatus_(std::move(tunnelStatus)), handshakeAges_(scheduler.clock()) {}

HVConnetionValidator::~HVConnetionValidator() {
    // A timer id of 0 means no timer runs; finish and stop reset it to 0 after cancelling.
    if (wireguardRunTimeFetchTimer_ != 0) {
        scheduler_.cancel(wireguardRunTimeFetchTimer_);
    }
}

TunnelStatus HVConnetionValidator::status() const {
    // Without a status source the tunnel counts as inactive, so the first tick ends any attempt
    // with false.
    return tunnelStatus_ ? tunnelStatus_() : TunnelStatus::inactive;
}

std::chrono::seconds HVConnetionValidator::allowance(int index) {
    // Negative indices count as 0: index -1 gets 15 s, index 2 gets 15 + 10 = 25 s.
    return std::chrono::seconds(15 + 5 * std::max(index, 0));
}

bool HVConnetionValidator::isFresh(std::optional<std::chrono::nanoseconds> age) {
    // The age is floored to whole seconds first, so 119.9 s counts as 119 and passes while 120 s
    // fails; no age never passes.
    return age && std::chrono::floor<std::chrono::seconds>(*age) <= handshakeAgeLimit;
}

bool HVConnetionValidator::isHandshakeFresh(std::optional<std::uint64_t> handshakeTimestamp, TimePoint now) {
    // A timestamp of 0 means no handshake has happened yet.
    if (!handshakeTimestamp || *handshakeTimestamp == 0) {
        return false;
    }
    return isFresh(HandshakeAgeTracker::ageAtFirstSight(*handshakeTimestamp, now));
}

void HVConnetionValidator::finish(std::uint64_t attempt, bool verified) {
    // A verdict for an older attempt, or for one already closed, is dropped, so each completion
    // runs at most once.
    if (attempt != attempt_ || !attemptOpen_) {
        return;
    }
    attemptOpen_ = false;
    scheduler_.cancel(wireguardRunTimeFetchTimer_);
    wireguardRunTimeFetchTimer_ = 0;
    // Moved out first: the verdict may start the next attempt.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) {
        completion(verified);
    }
}

void HVConnetionValidator::stop() {
    if (!attemptOpen_) {
        return;
    }
    logDebug("[ValidateConnection]: Validation stopped");
    attemptOpen_ = false;
    scheduler_.cancel(wireguardRunTimeFetchTimer_);
    wireguardRunTimeFetchTimer_ = 0;
    completion_ = nullptr;
}

void HVConnetionValidator::validateConnection(int index, Verdict completion) {
    logDebug("[ValidateConnection]: Begin validation");
    if (attemptOpen_) {
        logDebug("[ValidateConnection]: A new validation replaces the one under way");
        scheduler_.cancel(wireguardRunTimeFetchTimer_);
    }
    // Bumping the number makes every callback captured by a replaced attempt stale; that attempt's
    // completion is overwritten without being called.
    const std::uint64_t attempt = ++attempt_;
    attemptOpen_ = true;
    // Resetting the tracker and advancing the tunnel counter keeps handshake ages from an earlier
    // tunnel, or from queries sent before this point, out of this attempt's judgement.
    handshakeAges_.forget();
    ++handshakeTunnel_;
    completion_ = std::move(completion);
    // The allowance is time that passes: a clock set back would stretch it, one set forward cut it.
    const auto start = scheduler_.clock().sinceBoot();

    wireguardRunTimeFetchTimer_ = scheduler_.every(pollInterval, [this, attempt, index, start] {
        logDebug("[ValidateConnection]: Fired timer after 5 seconds");
        if (status() != TunnelStatus::activating) {
            logDebug("[ValidateConnection]: Not in .activating state so aborting");
            finish(attempt, false);
            return;
        }
        verifyWireguardConnection([this, attempt, index, start](bool verified) {
            if (attempt != attempt_ || !attemptOpen_) {
                logDebug("[ValidateConnection]: Ignoring a late answer of a finished validation");
                return;
            }
            logDebug(std::string("[ValidateConnection]: Got back from verifyWireguardConnection, result: ") +
                     (verified ? "true" : "false"));
            if (verified) {
                logDebug("[VPN] -> Connected");
                finish(attempt, true);
                return;
            }
            // Measured on the boot clock from the attempt's start. With index 0, a negative answer
            // at 15 s keeps polling, while one at 20 s fails the attempt.
            const auto elapsed = scheduler_.clock().sinceBoot() - start;
            if (elapsed <= allowance(index)) {
                return;
            }
            const std::string text = "Connect attempt # " + std::to_string(index) + " failed";
            logDebug("[VPN] -> " + text);
            crashReporter_.logError("VPN Tunnel Manager", 1013, text);
            finish(attempt, false);
        });
    });
}

void HVConnetionValidator::verifyWireguardConnection(Verdict completion) {
    logDebug("[VerifyWireguardConnection]: Trying to verify connection");
    if (status() != TunnelStatus::activating) {
        logDebug("[VerifyWireguardConnection]: Bailed since connection status is not .activating");
        // No completion runs here; the timer's next tick sees the changed status and ends the
        // attempt with false.
        return;
    }
    checkHandshake(std::move(completion));
}

void HVConnetionValidator::checkHandshake(Verdict completion) {
    // The tunnel counter is captured when the query is sent. If a new validation began before the
    // answer arrives, the shared tracker is left alone and the age is judged from this answer by
    // itself.
    helper_.fetchWireguardTunnelInfo([this, tunnel = handshakeTunnel_, completion = std::move(completion)](
                                         const std::optional<HVError>& error, const std::string& output) {
        logDebug("[VerifyWireguardConnection]: Got result: " + output +
                 ", error: " + (error ? error->description : std::string("nil")));
        std::string text = output;
        std::erase(text, '\n');
        const auto info = HVWireguardRuntimeInfo::decode(text);
        if (!info) {
            logDebug("[VerifyWireguardConnection]: The statistics are not JSON");
        }
        // Undecodable output or a missing timestamp becomes 0, which yields no age and therefore a
        // negative verdict.
        const auto handshake = info ? info->handshakeTimestamp.value_or(0) : 0;
        const auto age = handshake == 0 ? std::nullopt
                         : tunnel == handshakeTunnel_
                             ? handshakeAges_.age(handshake)
                             : HandshakeAgeTracker::ageAtFirstSight(handshake, scheduler_.clock().now());
        if (isFresh(age)) {
            completion(true);
            logDebug("[VerifyWireguardConnection]: Connection verified!");
        } else {
            logDebug("[VerifyWireguardConnection]: Connection NOT verified!");
            completion(false);
        }
    });
}

} // namespace hv
