/*
 * Keeps the per-user rendezvous files in the user's state folder, an updater folder under Halvern
 * there. The port file carries the updater's loopback port as one decimal line; publishedPort()
 * reads it back and withdraw() removes it only when it still holds the given port. claim() holds
 * an exclusive lock on a lock file there for the process's lifetime, so one updater per user runs.
 */
#include "tools/updater/protocol/HVUpdaterRendezvous.h"

#include "common/AtomicFile.h"
#include "common/Paths.h"

#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::HVUpdaterRendezvous {

namespace {

bool makeFolder() {
    std::error_code ec;
    std::filesystem::create_directories(folder(), ec);
    // chmod runs even when the folder already existed, so its mode is set back to owner-only each
    // time.
    return std::filesystem::is_directory(folder(), ec) && ::chmod(folder().c_str(), 0700) == 0;
}

} // namespace

std::filesystem::path folder() {
    return Paths::stateHome() / "Halvern" / "updater";
}

std::filesystem::path portFile() {
    return folder() / "port";
}

std::optional<quint16> publishedPort() {
    std::ifstream in(portFile());
    std::string text;
    // getline drops the newline that publish() writes; an empty or missing file gives nothing.
    if (!std::getline(in, text)) {
        return std::nullopt;
    }
    unsigned port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole line must be digits in 1-65535: "8080" passes; "8080x", " 8080", "0" and "70000"
    // are rejected.
    if (ec != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

bool publish(quint16 port) {
    if (!makeFolder()) {
        return false;
    }
    // A client never reads half a port. Not synced: the port is stale after a reboot anyway.
    return !writeFileAtomically(portFile(), std::to_string(port) + "\n", 0600, Durability::Volatile);
}

void withdraw(quint16 port) {
    // A missing or unreadable file compares unequal, so nothing is removed; a port written by
    // another updater is kept.
    if (publishedPort() == port) {
        ::unlink(portFile().c_str());
    }
}

bool claim() {
    // The descriptor is never closed, which keeps the lock for the rest of the process; a second
    // call returns true at once.
    static int held = -1;
    if (held >= 0) {
        return true;
    }
    if (!makeFolder()) {
        return false;
    }
    // O_NOFOLLOW refuses a symbolic link in place of the lock file.
    const int fd = ::open((folder() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB fails at once instead of waiting while another process holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    held = fd;
    return true;
}

} // namespace hv::HVUpdaterRendezvous
