#pragma once

#include "common/HVError.h"
#include "tools/kit/HelperAnswer.h"
#include "tools/kit/HelperDeadlines.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// Runs HalvernHelper, the tool that does the WireGuard work as root, and the IPv6 restore script a
// tunnel leaves, each run read into a HelperAnswer: the application runs them through HVVPNHelper,
// HalvernDNSHelper directly.
//
// HalvernHelper runs with an argument vector, never through a shell, and "up" gets its configuration
// on standard input, so a private key never appears in a command line. Every run has a deadline
// chosen for its task. HalvernHelper makes itself root, so its caller cannot stop it: a run past its
// deadline is given up on (an error), and the helper is left to finish by itself, its output drained
// and its exit reaped on a thread of its own. A tunnel task it still holds the tunnel lock for comes
// first for whatever is asked next, in HalvernHelper's own order.
//
// Each call blocks the calling thread. The runner holds nothing but its settings: one instance may
// serve several threads at once.
//
// Every run is read by HelperAnswer::ofRun: anything but a task done is an error of its kind. Errors
// of the run itself are a helper that is missing or that this user cannot have work as root, each in
// HelperAccess's words, and a helper that cannot be started.
class HelperRunner {
public:
    // How long each task may take: HelperDeadlines', which holds every wait HalvernHelper makes in a
    // run of it. A test may shorten them.
    struct Deadlines {
        std::chrono::milliseconds up{HelperDeadlines::up};
        std::chrono::milliseconds down{HelperDeadlines::down};
        std::chrono::milliseconds statistics{HelperDeadlines::statistics};
        std::chrono::milliseconds genkey{HelperDeadlines::genkey};
        std::chrono::milliseconds dnssetup{HelperDeadlines::dnssetup};
        std::chrono::milliseconds removeFiles{HelperDeadlines::removeFiles};
        std::chrono::milliseconds restoreScript{HelperDeadlines::restoreScript};
    };

    // helperPath: by default <libexec>/HalvernHelper (Paths::libexecDir()).
    explicit HelperRunner(std::filesystem::path helperPath = {});
    HelperRunner(std::filesystem::path helperPath, Deadlines deadlines);

    // The tasks, each with its own deadline.
    HelperAnswer up(const std::string& configuration) const; // "up -", the configuration in base64 on stdin
    HelperAnswer down() const;
    HelperAnswer statistics() const; // the output is the statistics JSON text
    HelperAnswer genkey() const;     // the output is the key-pair JSON text; only its length is logged
    HelperAnswer dnssetup(const std::string& address) const;
    HelperAnswer removeFiles() const;

    // Runs the restore script when it exists and is safe to run: a regular file owned by this user
    // and writable by nobody else (anything else is left alone and logged). It is run as
    // "/bin/bash <path>" and deleted after a run that ended, whatever its exit status; one that cannot
    // be started, or does not end within its deadline, stays for the next time.
    HelperAnswer runRestoreScript(const std::filesystem::path& path) const;

    // Whether this user can have HalvernHelper work at all: nothing, or the error every task would
    // end with (HelperAnswer's helperMissingCode or helperNotUsableCode).
    std::optional<HVError> accessError() const;

    const std::filesystem::path& helperPath() const { return helperPath_; }
    const Deadlines& deadlines() const { return deadlines_; }

    // One run of HalvernHelper, for callers that name the task's words themselves.
    struct Task {
        std::vector<std::string> arguments;
        std::chrono::milliseconds deadline;
        std::optional<std::string> standardInput;
        // Only the answer's length is logged.
        bool answerHoldsSecret = false;
    };
    HelperAnswer run(const Task& task) const;

private:
    std::filesystem::path helperPath_;
    Deadlines deadlines_;
};

} // namespace hv
