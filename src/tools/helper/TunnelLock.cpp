#include "tools/helper/TunnelLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

TunnelLock::~TunnelLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<std::string> TunnelLock::acquire(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    // The run folder is readable by all: the statistics reader and the application look into it.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec || ::chmod(folder.c_str(), 0755) != 0) {
            return "cannot create " + folder.string() + ": " + (ec ? ec.message() : std::strerror(errno));
        }
    }
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return "cannot open " + file.string() + ": " + std::strerror(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) {
        ::close(fd);
        return file.string() + " is not a regular file of root's";
    }
    // Well above 3, so that handing it on as descriptor 3 is a real duplicate.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    if (moved < 0) {
        return "cannot keep " + file.string() + ": " + std::strerror(errno);
    }
    while (::flock(moved, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(moved);
            return "cannot lock " + file.string() + ": " + std::strerror(err);
        }
    }
    fd_ = moved;
    return std::nullopt;
}

} // namespace hv
