/*
 * Turns the error of a failed helper run into a sentence for the user. The task name recorded in
 * the error picks the step, and the error code picks the reason and the advice. helperFailureText
 * joins the two, helperFailureReason gives only the reason, and stillConnectedText puts the
 * still-connected notice in front for a disconnect that left the tunnel up.
 */
#include "vpn/HelperFailureText.h"

#include "tools/kit/HelperAnswer.h"

namespace hv {

namespace {

// The step a task is, as "Halvern could not ..." ends.
std::string stepOf(const std::string& task) {
    // Tasks are matched by exact name; any other name, an empty one included, falls through to the
    // general step at the end.
    if (task == "up") {
        return "connect the VPN";
    }
    if (task == "down") {
        return "disconnect the VPN";
    }
    if (task == "dnssetup") {
        return "point your DNS at the VPN's DNS server";
    }
    if (task == "statistics") {
        return "check the VPN tunnel";
    }
    if (task == "genkey") {
        return "make a new WireGuard key";
    }
    if (task == "removeFiles") {
        return "remove the VPN tunnel's files";
    }
    return "finish a step of the VPN";
}

// Only the four codes below have a reason. Every other code gives nothing, which the callers turn
// into no text or into the error's own description.
std::optional<std::string> reasonOf(const HVError& error) {
    switch (error.code) {
    case HelperAnswer::busyCode:
        return "the VPN is busy with a step of another user of this computer (or of another program), so "
               "nothing was changed. Please try again in a moment.";
    case HelperAnswer::timedOutCode:
        return "its helper (HalvernHelper) did not answer in time, so Halvern stopped waiting for it. Please "
               "try again in a moment, and restart the computer if this keeps happening.";
    case HelperAnswer::stoppedCode:
        return "its helper (HalvernHelper) was stopped before it finished, so the VPN may be half set up or "
               "half taken down. Please try again in a moment, and restart the computer if this keeps "
               "happening.";
    case HelperAnswer::failedStepCode:
        return "a step of its helper (HalvernHelper) did not work, and what it had done was undone where it "
               "could be. Please try again; if it keeps happening, restart the computer, or send feedback "
               "from Settings so that Halvern's logs reach support.";
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> helperFailureText(const HVError& error) {
    const auto reason = reasonOf(error);
    if (!reason) {
        return std::nullopt;
    }
    // For example, a timed-out "down" run reads "Halvern could not disconnect the VPN: its helper
    // (HalvernHelper) did not answer in time, ...".
    return "Halvern could not " + stepOf(HelperAnswer::taskOf(error)) + ": " + *reason;
}

std::string helperFailureReason(const HVError& error) {
    // An error with none of the four codes falls back to its own description, so this always
    // returns some text.
    return reasonOf(error).value_or(error.description);
}

std::string stillConnectedText(const std::optional<HVError>& error) {
    const std::string still = "Your VPN is still connected, and Halvern keeps watching it as connected. ";
    // No error means the down run reported success, yet the tunnel stayed up.
    if (!error) {
        return still + "Halvern asked for the VPN tunnel to be taken down, yet it is still up. Please try "
                       "Disconnect again.";
    }
    // An error without a reason of its own still names the disconnect step, with its description
    // as the why.
    return still +
           helperFailureText(*error).value_or("Halvern could not disconnect the VPN: " + error->description);
}

} // namespace hv
