#pragma once

#include "tools/kit/HelperDeadlines.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace hv {

// The one lock every root step on hv0, its rules, its nft table or the resolver holds: an flock on
// a file root keeps in the run folder (a folder only root writes, so no caller can plant or replace
// the file). Two teardowns, or a teardown and a late `up`, run one after the other. The wg-quick
// program takes the same lock; HalvernHelper runs the same verbs under its own.
//
// A run may first wait for its caller's turn: a lock of one byte of the same file per caller (an
// open file description's record lock, which no flock conflicts with), so that one run per caller at
// a time waits for the lock itself.
class TunnelLock {
public:
    TunnelLock() = default;
    ~TunnelLock();
    TunnelLock(const TunnelLock&) = delete;
    TunnelLock& operator=(const TunnelLock&) = delete;

    // The table's lock wait: the application hears a busy tunnel as busy.
    static constexpr std::chrono::milliseconds kDefaultWait = HelperDeadlines::lockWait;

    struct Failure {
        // The wait ended at its deadline while another run held the lock (or the caller's turn).
        bool busy = false;
        std::string reason;
    };

    // Waits at most `wait` for `caller`'s turn, held from then on until release(); returns why it
    // cannot be had, or nothing once it is held.
    std::optional<Failure> awaitTurn(const std::filesystem::path& file, uid_t caller,
                                     std::chrono::milliseconds wait = kDefaultWait);
    // Waits at most `wait` for the lock (of the file the turn was had on, when one is held); returns
    // why it cannot be had, or nothing once it is held.
    std::optional<Failure> acquire(const std::filesystem::path& file,
                                   std::chrono::milliseconds wait = kDefaultWait);
    // The held lock's (or turn's) descriptor (close-on-exec), or -1.
    int descriptor() const { return fd_; }
    // Lets the lock and the turn go before the end of the run; nothing when neither is held.
    void release();

private:
    std::optional<Failure> open(const std::filesystem::path& file);

    int fd_ = -1;
};

} // namespace hv
