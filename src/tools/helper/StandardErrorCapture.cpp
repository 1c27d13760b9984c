/*
 * Puts an anonymous memory file on descriptor 2 for the run and hands what lands there to a
 * callback, line by line. install keeps a close-on-exec copy of the caller's descriptor and
 * records the capture as the current one; the destructor puts the caller's descriptor back and
 * clears it.
 */
#include "tools/helper/StandardErrorCapture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace hv {

namespace {

StandardErrorCapture* installed = nullptr;

} // namespace

std::unique_ptr<StandardErrorCapture> StandardErrorCapture::install(std::string& failure) {
    // Bytes still buffered in stderr go to the caller, not into the file.
    std::fflush(stderr);
    // At least 3, so the kept copy never lands on standard input, output or error.
    UniqueFd caller(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!caller) {
        failure = std::string("cannot keep the caller's standard error: ") + std::strerror(errno);
        return nullptr;
    }
    UniqueFd file(::memfd_create("HalvernHelper-messages", MFD_CLOEXEC));
    if (!file) {
        failure = std::string("cannot make a file for the messages: ") + std::strerror(errno);
        return nullptr;
    }
    if (::dup2(file.get(), STDERR_FILENO) < 0) {
        failure = std::string("cannot take standard error from the caller: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<StandardErrorCapture> capture(
        new StandardErrorCapture(std::move(caller), std::move(file)));
    installed = capture.get();
    return capture;
}

StandardErrorCapture* StandardErrorCapture::current() {
    return installed;
}

StandardErrorCapture::StandardErrorCapture(UniqueFd caller, UniqueFd file)
    : caller_(std::move(caller)), file_(std::move(file)) {}

StandardErrorCapture::~StandardErrorCapture() {
    std::fflush(stderr);
    ::dup2(caller_.get(), STDERR_FILENO);
    installed = nullptr;
}

void StandardErrorCapture::drain(const std::function<void(const std::string&)>& line, bool last) {
    std::fflush(stderr);
    char buffer[4096];
    // pread reads at its own offset and leaves the one shared with descriptor 2 alone, so later
    // writes still append.
    for (ssize_t got; (got = ::pread(file_.get(), buffer, sizeof buffer, offset_)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        offset_ += got;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
    // "a\nb" hands over "a" and keeps "b" in pending_ until a later call or the last one.
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        line(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    if (last && !pending_.empty()) {
        line(pending_);
        pending_.clear();
    }
}

} // namespace hv
