#include "common/UserProcesses.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

namespace {

// The kernel's number for the initial pid namespace (PROC_PID_INIT_INO).
constexpr std::string_view kInitialPidNamespace = "pid:[4026531836]";

bool isNumber(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

enum class Owner { theUsers, another, gone, unreadable };

// Reads a process's status file (small: one read of a few kilobytes) and looks at its "Uid:" line.
Owner ownerOf(int procFd, const char* pid, uid_t uid) {
    const std::string path = std::string(pid) + "/status";
    const int fd = ::openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT || errno == ESRCH ? Owner::gone : Owner::unreadable;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            // A process that ended between the open and the read.
            return error == ESRCH ? Owner::gone : Owner::unreadable;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > (1u << 16)) {
            break;
        }
    }
    ::close(fd);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Uid:")) {
            continue;
        }
        std::istringstream ids(line.substr(4));
        int count = 0;
        for (unsigned long long id = 0; ids >> id; ++count) {
            if (id == uid) {
                return Owner::theUsers;
            }
        }
        return count == 4 ? Owner::another : Owner::unreadable;
    }
    return Owner::unreadable;
}

} // namespace

UserProcesses::Presence UserProcesses::listedIn(const std::filesystem::path& proc, uid_t uid) {
    const int procFd = ::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return Presence::unknown;
    }
    // Process 1 is always there: a view without it hides processes (hidepid).
    struct stat init {};
    const bool initSeen = ::fstatat(procFd, "1", &init, 0) == 0;
    DIR* folder = initSeen ? ::fdopendir(::dup(procFd)) : nullptr;
    if (!folder) {
        ::close(procFd);
        return Presence::unknown;
    }
    bool unsure = false;
    Presence found = Presence::none;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (!isNumber(entry->d_name)) {
            continue;
        }
        const Owner owner = ownerOf(procFd, entry->d_name, uid);
        if (owner == Owner::theUsers) {
            found = Presence::some;
            break;
        }
        unsure = unsure || owner == Owner::unreadable;
        errno = 0;
    }
    // A listing cut short by an error may have missed the one process that counts.
    if (found == Presence::none && errno != 0) {
        unsure = true;
    }
    ::closedir(folder);
    ::close(procFd);
    if (found == Presence::some) {
        return found;
    }
    return unsure ? Presence::unknown : Presence::none;
}

UserProcesses::Presence UserProcesses::of(uid_t uid) {
    // Only the initial pid namespace sees every process, and only through a /proc of its own.
    char link[64] = {};
    const ssize_t size = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (size <= 0 || std::string_view(link, static_cast<std::size_t>(size)) != kInitialPidNamespace) {
        return Presence::unknown;
    }
    char self[32] = {};
    const ssize_t selfSize = ::readlink("/proc/self", self, sizeof self - 1);
    if (selfSize <= 0 ||
        std::string_view(self, static_cast<std::size_t>(selfSize)) != std::to_string(::getpid())) {
        return Presence::unknown;
    }
    return listedIn("/proc", uid);
}

} // namespace hv
