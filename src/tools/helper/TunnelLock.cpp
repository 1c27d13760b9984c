#include "tools/helper/TunnelLock.h"

#include "tools/helper/HVVPNService.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hv {

namespace {
// The longest pause between two tries: a lock let go is taken within this.
constexpr std::chrono::milliseconds kLongestPause{50};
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

std::optional<TunnelLock::Failure> TunnelLock::acquire(const std::filesystem::path& file,
                                                       std::chrono::milliseconds wait) {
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
    // flock has no deadline of its own: ask without blocking, and pause between the tries (briefly
    // at first, as most steps end within milliseconds).
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (err != EWOULDBLOCK) {
            ::close(fd);
            return Failure{false, "cannot lock " + file.string() + ": " + std::strerror(err)};
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            ::close(fd);
            return Failure{true, "another run held " + file.string() + " for longer than " +
                                     std::to_string(wait.count()) + " ms"};
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
    fd_ = fd;
    return std::nullopt;
}

} // namespace hv
