#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace hv {

// Finds what an application that did not end through its teardown (killed, crashed, the power cut)
// left changed — the tunnel's run file, a reset script, the resolver's backup — and has
// HalvernDNSHelper put it back. The application runs it at start before its first status is shown,
// and at its end when the teardown did not finish within its bound.
class LeftBehindCleanup {
public:
    static constexpr std::chrono::seconds defaultBound{8};

    // `program`: HalvernDNSHelper (default <libexec>/HalvernDNSHelper). `traces`: the files whose
    // presence means something is left (default: run file, both reset scripts, resolver state).
    explicit LeftBehindCleanup(std::filesystem::path program = {},
                               std::vector<std::filesystem::path> traces = {});

    // Something is left to clean up.
    bool needed() const;
    // Runs the program and waits for it up to `bound`; false when it could not run or did not end
    // in time (it is then left to finish on its own: a shutdown must not wait longer).
    bool run(std::chrono::milliseconds bound = defaultBound) const;
    // run() when needed(); true when nothing is left afterwards.
    bool runIfNeeded(std::chrono::milliseconds bound = defaultBound) const;

private:
    std::filesystem::path program_;
    std::vector<std::filesystem::path> traces_;
};

} // namespace hv
