#pragma once

#include "common/HVError.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace hv {

// What one HalvernHelper run answered, read the same way by every program that runs it: the
// application (through HVVPNHelper) and HalvernDNSHelper. A run either did its task or did not, and
// when it did not, the kind says what the caller can do about it; no task is read by rules of its own.
//
// Anything but `success` carries an error, whose code tells the kind again to callers that only hold
// the error (kindOf), and whose reason names the task (taskOf); the output then starts with the error's
// description, followed by what the tool printed when it printed anything.
struct HelperAnswer {
    // The exit statuses HalvernHelper's command line fixes: the helper ends with them and every
    // caller reads them here, so the two sides cannot drift apart.
    struct ExitStatus {
        // The task was done (an unknown task ends so too).
        static constexpr int success = 0;
        // The task failed, or was refused; HalvernHelper's log and standard error say why.
        static constexpr int failure = 1;
        // The task was refused because the tunnel belongs to another user of this computer; nothing
        // was changed. The caller tells its user that another user is connected.
        static constexpr int anotherUsersTunnel = 3;
        // Nothing was done: another run kept the tunnel's lock past the wait's deadline, so a step of
        // another user of this computer (or of another program) on the tunnel is still under way.
        // Trying again later may succeed (sysexits' EX_TEMPFAIL).
        static constexpr int tunnelBusy = 75;
    };

    enum class Kind {
        success,
        // The tunnel belongs to another user of this computer; nothing was changed.
        anotherUsersTunnel,
        // Another run held the tunnel's lock past HalvernHelper's wait; nothing was done. Trying again
        // later may succeed.
        busy,
        // No answer within the task's deadline; the run is left to end by itself.
        timedOut,
        // The task was started and a step of it failed, or the run was ended by a signal before it
        // finished: what it changed may be half done.
        failedStep,
        // HalvernHelper could not be run at all: missing, not usable by this user, or not startable.
        notUsable,
    };

    static constexpr std::int64_t helperMissingCode = -10013;
    static constexpr std::int64_t launchFailedCode = -10014;
    static constexpr std::int64_t failedStepCode = -10015;
    static constexpr std::int64_t helperNotUsableCode = -10016;
    static constexpr std::int64_t timedOutCode = -10017;
    static constexpr std::int64_t anotherUsersTunnelCode = -10018;
    static constexpr std::int64_t busyCode = -10019;
    // A failedStep whose run a signal ended: no status of HalvernHelper's own, so none is told.
    static constexpr std::int64_t stoppedCode = -10020;

    // A failure the application reports to the crash-report service.
    struct Report {
        std::string domain;
        int code = 0;
        std::string description;
    };

    Kind kind = Kind::success;
    std::optional<HVError> error; // present exactly when the kind is not `success`
    // Standard output and standard error joined.
    std::string output;
    std::optional<Report> report;

    bool succeeded() const { return kind == Kind::success; }

    // The one reading of a run that ended (or ran past its deadline): the task's word, its exit
    // status, the signal that ended it (0 when it exited by itself) and what it printed. An unknown
    // task exits 0, as HalvernHelper's command line fixes it, and so reads as a success.
    static HelperAnswer ofRun(const std::string& task, int exitStatus, int termSignal, bool timedOut,
                              std::string output, std::chrono::milliseconds deadline);
    // A run that could not happen: `code` is helperMissingCode, helperNotUsableCode or
    // launchFailedCode.
    static HelperAnswer notRun(std::int64_t code, const std::string& description, Report report);
    // The kind an error of an answer stands for: `success` for none, `failedStep` for an error that
    // no answer makes.
    static Kind kindOf(const std::optional<HVError>& error);
    // The task word of the run an error of ofRun is about ("up", "down", ...); its error's reason
    // holds it. Empty for any other error.
    static std::string taskOf(const HVError& error);
};

} // namespace hv
