/*
 * Maps an interface name to its control socket and speaks the userspace WireGuard text protocol
 * over it. accepting and exchange both connect through connectTo, which sets receive and send
 * timeouts on a new stream socket before connecting. exchange sends the request once, then reads
 * until the answer ends with a blank line, reaches 1 MiB, or the overall deadline passes. It keeps
 * the answer only when it ends with errno=0.
 */
#include "tools/helper/WireguardControlSocket.h"

#include "tools/kit/HelperDeadlines.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv {

std::optional<std::filesystem::path> WireguardControlSocket::pathFor(const std::filesystem::path& runDir,
                                                                     const std::string& interfaceName) {
    // 15 bytes is the longest Linux interface name. A slash, "." or ".." would reach outside the
    // run folder.
    if (interfaceName.empty() || interfaceName.size() > 15 || interfaceName.find('/') != std::string::npos ||
        interfaceName == "." || interfaceName == "..") {
        return std::nullopt;
    }
    return runDir / (interfaceName + ".sock");
}

namespace {

// A connected socket, or -1.
int connectTo(const std::filesystem::path& socketPath) {
    sockaddr_un address{};
    const std::string path = socketPath.string();
    // sun_path must hold the path and its terminating zero, so a path that fills it completely is
    // refused.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A daemon that hangs must not hang its caller: connecting and sending wait at most the table's
    // answer time each.
    constexpr auto wait =
        std::chrono::duration_cast<std::chrono::microseconds>(HelperDeadlines::daemonAnswer);
    // Splits the wait for timeval; a 1500 ms wait would become 1 s and 500000 µs.
    timeval timeout{static_cast<time_t>(wait.count() / 1000000),
                    static_cast<suseconds_t>(wait.count() % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool WireguardControlSocket::accepting(const std::filesystem::path& socketPath) {
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::optional<std::string> WireguardControlSocket::exchange(const std::filesystem::path& socketPath,
                                                            const std::string& request) {
    const int fd = connectTo(socketPath);
    if (fd < 0) {
        return std::nullopt;
    }
    // The whole answer within the table's time: a daemon that sends a byte now and then does not
    // keep the run.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + HelperDeadlines::daemonAnswer;
    std::string reply;
    // A short send counts as failure: nothing is read, and the empty reply is refused below.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        while (!reply.ends_with("\n\n") && reply.size() < 1024 * 1024) {
            // ceil rounds up, so 0.4 ms left polls for 1 ms rather than 0, which would return at
            // once.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            // poll has reported data. A recv of 0 means the daemon closed the connection.
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // An answer cut short by the deadline or the size cap lacks this ending and is refused as
    // well.
    if (!reply.ends_with("errno=0\n\n")) {
        return std::nullopt;
    }
    return reply;
}

} // namespace hv
