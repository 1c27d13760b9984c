// The service's side of a connection sends without waiting: TCP_NODELAY on every socket it accepts.
// Read straight from the service process's own descriptors (pidfd_getfd), since the option is not
// visible from the client's end.
#include "ServiceFixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using hv::testing::ServiceFixture;

// Local port in host order, or -1 when getsockname fails or the socket is not IPv4; -1 never
// equals a real port, so pipes and files never match.
int localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        return -1;
    }
    return ntohs(address.sin_port);
}

// Same as localPort but for the remote end.
int peerPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        return -1;
    }
    return ntohs(address.sin_port);
}

// TCP_NODELAY of the service's socket for the connection from our `clientPort`, or nothing while the
// service has not accepted it yet. Throws when the service's descriptors cannot be read at all.
std::optional<bool> serviceNoDelay(int pidfd, pid_t pid, int servicePort, int clientPort) {
    // Each entry name in the service's fd directory is one of its descriptor numbers.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const int target = std::stoi(entry.path().filename().string());
        // pidfd_getfd copies the service's descriptor into this process, so getsockopt on the copy
        // reads the service's own socket; the copy is closed on each pass.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, target, 0));
        if (fd < 0) {
            // EPERM or ENOSYS mean no descriptor can be copied at all, so throw and let the test
            // skip; other errors, such as a descriptor closed since listing, skip just that entry.
            if (errno == EPERM || errno == ENOSYS) {
                throw std::runtime_error(std::string("pidfd_getfd: ") + std::strerror(errno));
            }
            continue;
        }
        std::optional<bool> found;
        // Matching both ports picks the accepted connection: the listening socket has no peer, so
        // peerPort gives -1, and other clients have other peer ports.
        if (localPort(fd) == servicePort && peerPort(fd) == clientPort) {
            int on = 0;
            socklen_t length = sizeof on;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0) {
                found = on != 0;
            }
        }
        ::close(fd);
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

TEST(ServiceSockets, AcceptedConnectionsSendWithoutDelay) {
    ServiceFixture service;
    // Without a pidfd the service's sockets cannot be read, so the test skips.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, service.pid(), 0));
    if (pidfd < 0) {
        GTEST_SKIP() << "pidfd_open: " << std::strerror(errno);
    }
    // Both the public port and the admin port must set the option.
    for (int port : {service.port(), service.adminPort()}) {
        SCOPED_TRACE("port " + std::to_string(port));
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(client, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

        std::optional<bool> noDelay;
        // The service accepts in its own time, so the descriptors are rescanned for up to 20
        // seconds, yielding between scans.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        try {
            while (!noDelay && std::chrono::steady_clock::now() < deadline) {
                // The client's local port is the peer port on the service's side.
                noDelay = serviceNoDelay(pidfd, service.pid(), port, localPort(client));
                if (!noDelay) {
                    std::this_thread::yield();
                }
            }
        } catch (const std::runtime_error& e) {
            ::close(client);
            ::close(pidfd);
            // GTEST_SKIP returns from the test, so both descriptors are closed first.
            GTEST_SKIP() << e.what();
        }
        ::close(client);
        // Still empty at the deadline means no matching socket ever appeared.
        ASSERT_TRUE(noDelay.has_value()) << "the service never accepted the connection";
        EXPECT_TRUE(*noDelay);
    }
    ::close(pidfd);
}

} // namespace
