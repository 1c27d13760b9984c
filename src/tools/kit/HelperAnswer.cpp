/*
 * Turns the outcome of one HalvernHelper run, or of a run that never started, into a HelperAnswer
 * whose kind, error code and output agree. ofRun checks a timeout first, then a terminating
 * signal, then the exit status against HelperAnswer::ExitStatus. Each case but success gets an
 * HVError carrying the task word and an output that begins with the description. notRun builds the
 * notUsable answer. kindOf and taskOf read a bare error back through these same codes, so they
 * must stay in step with what ofRun and notRun assign.
 */
#include "tools/kit/HelperAnswer.h"

#include "tools/kit/HelperDeadlines.h"

#include <cstring>

namespace hv {

HelperAnswer HelperAnswer::ofRun(const std::string& task, int exitStatus, int termSignal, bool timedOut,
                                 std::string output, std::chrono::milliseconds deadline) {
    HelperAnswer answer;
    answer.output = std::move(output);
    std::int64_t code = 0;
    std::string description;
    // A run given up on is timedOut whatever its status and signal fields hold.
    if (timedOut) {
        answer.kind = Kind::timedOut;
        code = timedOutCode;
        // A 2000 ms deadline reads "2 s"; a 1500 ms one reads "1500 ms".
        description = "HalvernHelper " + task + " did not answer within " + durationText(deadline);
    } else if (termSignal != 0) {
        // The shell-style status (128 + the signal) is no status HalvernHelper gave: told as one, it
        // reads as a step that failed by itself.
        answer.kind = Kind::failedStep;
        code = stoppedCode;
        // A null name for an unknown signal leaves just the number; signal 9 reads "signal 9
        // (SIGKILL)".
        const char* name = ::sigabbrev_np(termSignal);
        description = "HalvernHelper " + task + " was stopped by signal " + std::to_string(termSignal) +
                      (name ? std::string(" (SIG") + name + ")" : std::string()) + " before it finished";
    } else if (exitStatus == ExitStatus::success) {
        // Success keeps kind success, no error, and the output as printed.
        return answer;
    } else if (exitStatus == ExitStatus::anotherUsersTunnel) {
        answer.kind = Kind::anotherUsersTunnel;
        code = anotherUsersTunnelCode;
        description =
            "HalvernHelper " + task + " was refused: the VPN tunnel belongs to another user of this computer";
    } else if (exitStatus == ExitStatus::tunnelBusy) {
        answer.kind = Kind::busy;
        code = busyCode;
        description = "HalvernHelper " + task +
                      " did nothing: the VPN tunnel is busy with a step of another user of this computer "
                      "or another program";
    } else {
        // Any other status, including failure (1), names its number here.
        answer.kind = Kind::failedStep;
        code = failedStepCode;
        description = "HalvernHelper " + task + " failed with status " + std::to_string(exitStatus);
    }
    answer.error = HVError::create(code, description, task, "");
    // The printed text follows on its own line, e.g. "HalvernHelper down failed with status
    // 1\n...".
    answer.output = description + (answer.output.empty() ? std::string() : "\n" + answer.output);
    return answer;
}

HelperAnswer HelperAnswer::notRun(std::int64_t code, const std::string& description, Report report) {
    HelperAnswer answer;
    answer.kind = Kind::notUsable;
    answer.error = HVError::create(code, description, "", "");
    answer.output = description;
    answer.report = std::move(report);
    return answer;
}

HelperAnswer::Kind HelperAnswer::kindOf(const std::optional<HVError>& error) {
    if (!error) {
        return Kind::success;
    }
    switch (error->code) {
    case anotherUsersTunnelCode:
        return Kind::anotherUsersTunnel;
    case busyCode:
        return Kind::busy;
    case timedOutCode:
        return Kind::timedOut;
    case helperMissingCode:
    case helperNotUsableCode:
    case launchFailedCode:
        return Kind::notUsable;
    // This includes stoppedCode and failedStepCode.
    default:
        return Kind::failedStep;
    }
}

std::string HelperAnswer::taskOf(const HVError& error) {
    // notRun gives its error an empty task, so it is left out here.
    const bool ofARun = error.code == timedOutCode || error.code == stoppedCode ||
                        error.code == failedStepCode || error.code == anotherUsersTunnelCode ||
                        error.code == busyCode;
    return ofARun ? error.reason.value_or("") : std::string();
}

} // namespace hv
