#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace hv {

// The one lock every root step on hv0, its rules, its nft table or the resolver holds: an flock on
// a file root keeps in the run folder (a folder only root writes, so no caller can plant or replace
// the file). Two teardowns, or a teardown and a late `up`, run one after the other. The wg-quick
// program takes the same lock; HalvernHelper runs the same verbs under its own.
class TunnelLock {
public:
    TunnelLock() = default;
    ~TunnelLock();
    TunnelLock(const TunnelLock&) = delete;
    TunnelLock& operator=(const TunnelLock&) = delete;

    // Long enough for every step another run may be taking (a wireguard-go start on a loaded
    // machine), short enough that a caller stuck behind a hung one hears so while it still waits.
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    struct Failure {
        // The wait ended at its deadline while another run held the lock.
        bool busy = false;
        std::string reason;
    };

    // Waits at most `wait` for the lock; returns why it cannot be had, or nothing once it is held.
    std::optional<Failure> acquire(const std::filesystem::path& file,
                                   std::chrono::milliseconds wait = kDefaultWait);
    // The held lock's descriptor (close-on-exec), or -1.
    int descriptor() const { return fd_; }
    // Lets the lock go before the end of the run; nothing when it is not held.
    void release();

private:
    int fd_ = -1;
};

} // namespace hv
