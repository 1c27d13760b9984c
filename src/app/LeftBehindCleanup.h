#pragma once

#include "common/TunnelTraces.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace hv {

// Finds what an application that did not end through its teardown (killed, crashed, the power cut)
// left changed (TunnelTraces decides what is left and whose) and has HalvernDNSHelper put it back.
// Another user's live tunnel is never "left": it is theirs. The application runs it at start before
// its first status is shown, and at its end when the teardown did not finish within its bound.
//
// HalvernDNSHelper is waited for on a thread of its own (a blocking waitpid), so it is always reaped,
// also when it outlives the bound and is left to finish by itself; stopping it halfway would leave
// more behind than it found. A waitpid that fails counts as a failed clean-up.
class LeftBehindCleanup {
public:
    // How long the start and the end of the application wait for HalvernDNSHelper.
    static constexpr std::chrono::seconds defaultBound{8};

    // `program`: HalvernDNSHelper (default <libexec>/HalvernDNSHelper). `places`: where to look
    // (default TunnelTraces::Places::system()).
    explicit LeftBehindCleanup(std::filesystem::path program = {},
                               std::optional<TunnelTraces::Places> places = std::nullopt);

    // Something is left to clean up by this user.
    bool needed() const;
    // Runs the program and blocks the calling thread until it ended, at most `bound`; false when
    // it could not run, failed or did not end in time.
    bool run(std::chrono::milliseconds bound = defaultBound) const;
    // run() when needed(), with the waiting done by a local event loop of the calling (GUI) thread
    // that takes no user input and no socket notifications (a quit signal waits for the start);
    // true when nothing is left afterwards.
    bool runIfNeeded(std::chrono::milliseconds bound = defaultBound) const;

private:
    struct Child;
    std::shared_ptr<Child> start() const;

    std::filesystem::path program_;
    TunnelTraces::Places places_;
};

} // namespace hv
