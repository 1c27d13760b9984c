// How the tunnel's `up` waits for a wireguard-go daemon to make its link: until its control socket
// takes connections, told apart from a stale socket left by a killed one, and not past the daemon's
// own end. A forked child stands in for the daemon.
#include "tools/helper/wgquick/WireguardLink.h"

#include "TempDir.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hv::wgquick;
using namespace std::chrono_literals;

namespace {

// A unix socket bound at `path`, listening or not; -1 when it cannot be made.
int boundSocket(const fs::path& path, bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 4) != 0)) {
        return -1;
    }
    return fd;
}

// What the stand-in daemon does once started.
enum class Daemon { Listens, ReplacesTheStaleSocket, EndsWithStatus3, NeverListens };

// A child that acts as `kind` and then waits for the test to let it go (its standard input's end).
class FakeDaemon {
public:
    FakeDaemon(Daemon kind, const fs::path& socket) {
        int hold[2];
        EXPECT_EQ(::pipe(hold), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(hold[1]);
            if (kind == Daemon::EndsWithStatus3) {
                ::_exit(3);
            }
            if (kind == Daemon::ReplacesTheStaleSocket) {
                ::unlink(socket.c_str());
            }
            if (kind != Daemon::NeverListens && boundSocket(socket, true) < 0) {
                ::_exit(9);
            }
            char c;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(hold[0]);
        release_ = hold[1];
    }
    ~FakeDaemon() {
        ::close(release_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

TEST(WireguardLinkTest, TheDaemonIsReadyOnlyOnceItsControlSocketListensAndNotAfterItEnded) {
    const struct {
        const char* name;
        Daemon kind;
        bool staleSocketBefore; // left by a daemon that was killed
        std::optional<std::string> expected;
        std::chrono::milliseconds limit;
    } cases[] = {
        {"it listens", Daemon::Listens, false, std::nullopt, 30s},
        {"it replaces a stale socket", Daemon::ReplacesTheStaleSocket, true, std::nullopt, 30s},
        {"it ends first", Daemon::EndsWithStatus3, false, "ended with status 3", 30s},
        {"it ends first, a stale socket there", Daemon::EndsWithStatus3, true, "ended with status 3", 30s},
        {"it never listens", Daemon::NeverListens, true, "its control socket did not open in time", 50ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path socket = dir.path / "hv0.sock";
        if (c.staleSocketBefore) {
            const int stale = boundSocket(socket, false);
            ASSERT_GE(stale, 0);
            ::close(stale);
        }
        FakeDaemon daemon(c.kind, socket);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WireguardLink::awaitListening(daemon.pid(), socket, c.limit), c.expected);
        // A daemon's end is noticed when it comes, not when the limit passes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        // The daemon is left to its caller: one that ended is still there to be reaped.
        if (c.kind == Daemon::EndsWithStatus3) {
            int status = 0;
            EXPECT_EQ(::waitpid(daemon.pid(), &status, WNOHANG), daemon.pid());
        }
    }
}

} // namespace
