#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace fs = std::filesystem;

AtomicFile::AtomicFile(fs::path target, mode_t mode, Durability durability)
    : target_(std::move(target)), mode_(mode), durability_(durability) {
    // Beside the target, so the rename stays within one file system. mkostemp creates the name
    // exclusively (a link planted under it is never followed) and 0600, whatever the umask.
    // A long name is shortened so that the temporary one still fits in a folder entry.
    const std::string base = target_.filename().string().substr(0, 200);
    std::string name = (target_.parent_path() / ("." + base + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const fs::path folder = target_.parent_path();
        fail(errno, "cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()));
        return;
    }
    fd_.reset(fd);
    temporary_ = std::move(name);
}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::fail(int error, std::string what) {
    if (!failure_) {
        failure_ =
            FileWriteError{std::error_code(error ? error : EIO, std::generic_category()), std::move(what)};
    }
    discard();
    return false;
}

void AtomicFile::discard() {
    fd_.reset();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool AtomicFile::write(std::string_view bytes) {
    if (!fd_) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail(n < 0 ? errno : EIO, "cannot write " + temporary_.string());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool AtomicFile::commit() {
    if (!fd_) {
        return false;
    }
    if (::fchmod(fd_.get(), mode_) != 0 || (durability_ == Durability::Durable && ::fsync(fd_.get()) != 0)) {
        return fail(errno, "cannot finish " + temporary_.string());
    }
    // close() is where some file systems report a write that did not make it.
    if (::close(fd_.release()) != 0) {
        return fail(errno, "cannot finish " + temporary_.string());
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        return fail(errno, "cannot replace " + target_.string());
    }
    temporary_.clear();
    if (durability_ == Durability::Durable) {
        // The rename must survive a power cut too. The new file is in place whatever this says, so
        // a failure here does not make the write a failed one.
        const fs::path folder = target_.parent_path();
        UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir) {
            ::fsync(dir.get());
        }
    }
    return true;
}

std::optional<FileWriteError> writeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode,
                                                  Durability durability) {
    AtomicFile file(path, mode, durability);
    if (file.write(bytes)) {
        file.commit();
    }
    return file.failure();
}

} // namespace hv
