/*
 * Creates, repairs and judges the root-only folder for the tunnel configuration. prepare walks the
 * folder's path from the root and creates each missing part, the folder itself 0700 and its
 * parents 0755, leaving existing parts as they are. It then hands off to repair, which fixes owner
 * and mode through a descriptor of the folder. untrustedReason judges a file there by its
 * descriptor's metadata, reads it in full and passes the text to WireguardConfigChecker. Each
 * returns a reason on failure and nothing on success.
 */
#include "tools/helper/WireguardConfigFolder.h"

#include "common/Log.h"
#include "common/UniqueFd.h"
#include "tools/helper/HVVPNService.h"
#include "tools/helper/WireguardConfigChecker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hv {

namespace {

// Appends the text of errno, so it belongs right after the failing call.
std::string failure(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Prints only the permission bits as four octal digits, so 0700 prints as "0700". Eight bytes
// leave room for the terminating zero.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

WireguardConfigFolder::WireguardConfigFolder(fs::path folder) : folder_(std::move(folder)) {}

std::optional<std::string> WireguardConfigFolder::repair() const {
    // Through a descriptor of the folder itself: a link planted at its name is refused, not followed.
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder is not an error; there is nothing to repair. A link at the name fails with
    // another errno and is reported.
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return failure("cannot open the configuration folder", folder_);
    }
    const UniqueFd closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return failure("cannot inspect", folder_);
    }
    // Each step in the log before it runs; a failure is the caller's to log.
    if (st.st_uid != 0 || st.st_gid != 0) {
        logWarning("[HalvernHelper] chown root:root " + folder_.string() + " (it belongs to " +
                   std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ")");
        if (::fchown(fd, 0, 0) != 0) {
            return failure("cannot give root", folder_);
        }
    }
    // The setuid, setgid and sticky bits are compared too, so a folder at 2700 is reset to 0700.
    if ((st.st_mode & 07777) != kFolderMode) {
        logWarning("[HalvernHelper] chmod " + octal(kFolderMode) + " " + folder_.string() + " (its mode is " +
                   octal(st.st_mode) + ")");
        if (::fchmod(fd, kFolderMode) != 0) {
            return failure("cannot set the mode of", folder_);
        }
    }
    return std::nullopt;
}

std::optional<std::string> WireguardConfigFolder::prepare() const {
    fs::path partial;
    for (auto it = folder_.begin(); it != folder_.end(); ++it) {
        partial /= *it;
        // Only the final component gets kFolderMode; each part above it gets kParentMode.
        const bool last = std::next(it) == folder_.end();
        // The root "/" itself is never created.
        if (partial == partial.root_path()) {
            continue;
        }
        const mode_t mode = last ? kFolderMode : kParentMode;
        struct stat st {};
        // Anything already at the name, a link included, is left alone here. Only the final
        // folder's open in repair refuses a link.
        if (::lstat(partial.c_str(), &st) == 0) {
            continue; // what is there is judged by repair() and the checks of each file
        }
        HVVPNService::logRootStep("mkdir -m " + octal(mode) + " " + partial.string());
        // If another creator makes the same name first, mkdir fails with EEXIST, and that counts
        // as present.
        if (::mkdir(partial.c_str(), mode) == 0) {
            // The umask has taken bits away; a new parent must stay readable for everyone else.
            if (::chmod(partial.c_str(), mode) != 0) {
                return failure("cannot set the mode of", partial);
            }
        } else if (errno != EEXIST) {
            return failure("cannot create", partial);
        }
    }
    return repair();
}

std::optional<std::string> WireguardConfigFolder::untrustedReason(const fs::path& file) {
    // O_NONBLOCK keeps open from waiting on a FIFO placed at the name; the S_ISREG test below then
    // refuses it. A link at the name fails to open.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // With no file there is nothing to distrust.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return failure("cannot open", file);
    }
    const UniqueFd closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return failure("cannot inspect", file);
    }
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    if (st.st_uid != 0) {
        return "owned by uid " + std::to_string(st.st_uid);
    }
    // Write bits for group or others refuse the file; read bits alone do not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "writable by others than root";
    }
    // The size is checked before reading, and again in the loop, because the file may grow while
    // it is read.
    if (static_cast<std::size_t>(st.st_size) > WireguardConfigChecker::kMaxConfigurationBytes) {
        return "larger than a configuration";
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failure("cannot read", file);
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > WireguardConfigChecker::kMaxConfigurationBytes) {
            return "larger than a configuration";
        }
    }
    if (auto verdict = WireguardConfigChecker::check(content); !verdict) {
        return verdict.reason;
    }
    return std::nullopt;
}

} // namespace hv
