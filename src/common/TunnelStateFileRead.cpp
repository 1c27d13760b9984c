/*
 * Reads a tunnel's small state file whole through one descriptor and sorts the outcome into text,
 * absent, or a failure whose error code says why; describe turns that code into a message.
 */
#include "common/TunnelStateFileRead.h"

#include "common/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

TunnelStateFileRead failure(int error) {
    return {std::nullopt, std::error_code(error, std::generic_category())};
}

} // namespace

std::string TunnelStateFileRead::describe(const std::filesystem::path& file) const {
    return "cannot read " + file.string() + ": " + (error ? error.message() : std::string("not there"));
}

TunnelStateFileRead readTunnelStateFile(const std::filesystem::path& file, std::size_t limit) {
    // Non-blocking: a pipe planted at the name must not hold a root step (and its lock) forever.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        // ENOTDIR means some folder on the way is a file, which counts as absent just like ENOENT.
        return errno == ENOENT || errno == ENOTDIR ? TunnelStateFileRead{} : failure(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return failure(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return failure(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return failure(EINVAL);
    }
    // st_size is checked first, so an oversized file is refused without being read; the loop
    // checks again because the file may grow after fstat.
    if (static_cast<std::size_t>(st.st_size) > limit) {
        return failure(EFBIG);
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure(errno);
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > limit) {
            return failure(EFBIG);
        }
    }
    return {std::move(text), {}};
}

} // namespace hv
