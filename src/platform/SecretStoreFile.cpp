/*
 * Keeps each secret in its own file inside a folder private to the effective user. fileFor maps a
 * key to a file name, and ensureFolder creates and checks the folder before each write. get reads
 * a file only after checking, through its open descriptor, that it is a regular file of this user
 * with no group or other bits. One mutex serialises get, set and remove on a store.
 */
#include "platform/SecretStoreFile.h"

#include "common/AtomicFile.h"
#include "common/Hex.h"
#include "common/Log.h"
#include "common/Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {
namespace {

bool safeKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Ours alone: a regular file (or folder) owned by us that nobody else may read or write.
bool privateEnough(const struct stat& st, bool folder) {
    bool rightType = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    return rightType && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

SecretStoreFile::SecretStoreFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path SecretStoreFile::defaultFolder() {
    return Paths::dataHome() / "Halvern" / "secrets";
}

std::filesystem::path SecretStoreFile::fileFor(std::string_view key) const {
    // A key that is empty, starts with a dot or holds any other character is hex-encoded behind
    // "x-". So no key can name "..", a hidden file or a path with '/', while "token" stays
    // "token".
    bool plain = !key.empty() && key != "." && key != ".." && key.front() != '.';
    for (char c : key)
        plain = plain && safeKeyChar(c);
    if (plain)
        return folder_ / std::string(key);
    return folder_ / ("x-" + hexEncode(key));
}

bool SecretStoreFile::ensureFolder() {
    std::error_code ec;
    // Parent folders get default permissions and only the last one is made 0700. An existing
    // folder is not an error here; it is checked next.
    std::filesystem::create_directories(folder_.parent_path(), ec);
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        logWarning("[SecretStore] -> Cannot create the secrets folder: " + std::string(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // lstat rather than stat: a symbolic link in the folder's place is not a directory, so it is
    // refused.
    if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        logWarning("[SecretStore] -> The secrets folder is not a folder of this user; not used");
        return false;
    }
    // Group or other bits on our own folder are cleared rather than refused.
    if ((st.st_mode & 077) != 0 && ::chmod(folder_.c_str(), 0700) != 0)
        return false;
    return true;
}

std::optional<std::string> SecretStoreFile::get(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto file = fileFor(key);
    // O_NOFOLLOW refuses a symbolic link in the file's place. A missing file also ends here, with
    // nothing.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // fstat on the open descriptor checks the very file that will be read.
    if (::fstat(fd, &st) != 0 || !privateEnough(st, false)) {
        ::close(fd);
        logWarning("[SecretStore] -> A secret file is not private to this user; ignored");
        return std::nullopt;
    }
    std::string value;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        value.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return value;
}

bool SecretStoreFile::set(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (!ensureFolder())
        return false;
    if (writeFileAtomically(fileFor(key), value, 0600, Durability::Durable)) {
        logWarning("[SecretStore] -> Could not store a secret");
        return false;
    }
    return true;
}

bool SecretStoreFile::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto file = fileFor(key);
    // A file that is already absent counts as removed, as the interface requires.
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

} // namespace hv
