#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hv {

// The one lock every root step on hv0, its rules, its nft table or the resolver holds: an flock on
// a file root keeps in the run folder (a folder only root writes, so no caller can plant or replace
// the file). Two teardowns, or a teardown and a late `up`, run one after the other. The wg-quick
// stand-in takes the same lock; HalvernHelper hands it its own as descriptor 3, so the stand-in does
// not wait for its own caller.
class TunnelLock {
public:
    TunnelLock() = default;
    ~TunnelLock();
    TunnelLock(const TunnelLock&) = delete;
    TunnelLock& operator=(const TunnelLock&) = delete;

    // Waits for the lock; returns why it cannot be had, or nothing once it is held.
    std::optional<std::string> acquire(const std::filesystem::path& file);
    // The held lock's descriptor (close-on-exec), or -1.
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace hv
