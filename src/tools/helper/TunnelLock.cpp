#include "tools/helper/TunnelLock.h"

#include "tools/helper/HVVPNService.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hv {

namespace {

// The longest pause between two tries: a lock let go is taken within this.
constexpr std::chrono::milliseconds kLongestPause{50};

// Tries `take` (which answers 0, or the errno of a failed try) until it succeeds, fails for another
// reason than a holder, or `wait` ends. Neither lock has a deadline of its own: ask without
// blocking, and pause between the tries (briefly at first, as most steps end within milliseconds).
// Nothing once had, else the errno of the last try (EWOULDBLOCK: held by another until the end).
int retryUntil(const std::function<int()>& take, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (int err; (err = take()) != 0;) {
        if (err == EINTR) {
            continue;
        }
        if (err != EWOULDBLOCK) {
            return err;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return err;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
    return 0;
}

} // namespace

TunnelLock::~TunnelLock() {
    release();
}

void TunnelLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::optional<TunnelLock::Failure> TunnelLock::open(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    // The run folder is readable by all: the statistics reader and the application look into it.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        HVVPNService::logRootStep("mkdir -p -m 0755 " + folder.string());
        std::filesystem::create_directories(folder, ec);
        if (ec || ::chmod(folder.c_str(), 0755) != 0) {
            return Failure{false, "cannot create " + folder.string() + ": " +
                                      (ec ? ec.message() : std::strerror(errno))};
        }
    }
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return Failure{false, "cannot open " + file.string() + ": " + std::strerror(errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) {
        ::close(fd);
        return Failure{false, file.string() + " is not a regular file of root's"};
    }
    fd_ = fd;
    return std::nullopt;
}

std::optional<TunnelLock::Failure> TunnelLock::awaitTurn(const std::filesystem::path& file, uid_t caller,
                                                         std::chrono::milliseconds wait) {
    release();
    if (auto failure = open(file)) {
        return failure;
    }
    // One byte per user id, past any content the file will ever have.
    struct flock turn {};
    turn.l_type = F_WRLCK;
    turn.l_whence = SEEK_SET;
    turn.l_start = static_cast<off_t>(caller);
    turn.l_len = 1;
    // A record lock another holds answers EAGAIN or EACCES.
    const int err = retryUntil(
        [&] { return ::fcntl(fd_, F_OFD_SETLK, &turn) == 0 ? 0
                     : errno == EACCES                     ? EWOULDBLOCK
                                                           : errno; },
        wait);
    if (err == 0) {
        return std::nullopt;
    }
    release();
    if (err == EWOULDBLOCK) {
        return Failure{true, "another run of uid " + std::to_string(caller) + " kept its turn at " +
                                 file.string() + " for longer than " + std::to_string(wait.count()) + " ms"};
    }
    return Failure{false, "cannot lock " + file.string() + ": " + std::strerror(err)};
}

std::optional<TunnelLock::Failure> TunnelLock::acquire(const std::filesystem::path& file,
                                                       std::chrono::milliseconds wait) {
    if (fd_ < 0) {
        if (auto failure = open(file)) {
            return failure;
        }
    }
    const int err = retryUntil([&] { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }, wait);
    if (err == 0) {
        return std::nullopt;
    }
    release();
    if (err == EWOULDBLOCK) {
        return Failure{true, "another run held " + file.string() + " for longer than " +
                                 std::to_string(wait.count()) + " ms"};
    }
    return Failure{false, "cannot lock " + file.string() + ": " + std::strerror(err)};
}

} // namespace hv
