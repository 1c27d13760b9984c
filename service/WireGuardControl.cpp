/*
 * Configures WireGuard interfaces through their userspace control sockets, one per interface at
 * <socketFolder>/<interface>.sock. Each public method converts the given key with wireGuardKeyHex,
 * returning an error text when that yields nothing, then builds key=value lines and passes them to
 * set. set sends one "set=1" request and reads the reply. An empty string means success, and any
 * other string is a readable error.
 */
#include "WireGuardControl.h"

#include "Crypto.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hv::service {

namespace {

// wireguard-go answers at once; a socket that does not is not worth a hung request.
constexpr int kAnswerSeconds = 5;

class Socket {
public:
    // Owns one descriptor and closes it on every return path of set.
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

std::string WireGuardControl::setPrivateKey(const std::string& interface, const std::string& privateKey,
                                            int listenPort) const {
    const auto key = wireGuardKeyHex(privateKey);
    if (!key)
        return "not a WireGuard private key";
    // Each settings line ends in '\n'; set adds the blank line that ends the request.
    return set(interface, "private_key=" + *key + "\nlisten_port=" + std::to_string(listenPort) + "\n");
}

std::string WireGuardControl::setPeer(const std::string& interface, const std::string& publicKey,
                                      const std::string& allowedIp) const {
    const auto key = wireGuardKeyHex(publicKey);
    if (!key)
        return "not a WireGuard public key";
    // replace_allowed_ips=true drops the peer's earlier allowed IPs, so only this one remains.
    return set(interface,
               "public_key=" + *key + "\nreplace_allowed_ips=true\nallowed_ip=" + allowedIp + "\n");
}

std::string WireGuardControl::removePeer(const std::string& interface, const std::string& publicKey) const {
    const auto key = wireGuardKeyHex(publicKey);
    if (!key)
        return "not a WireGuard public key";
    // remove=true deletes the peer named by the public_key line before it.
    return set(interface, "public_key=" + *key + "\nremove=true\n");
}

std::string WireGuardControl::set(const std::string& interface, const std::string& settings) const {
    const std::string path = (socketFolder_ / (interface + ".sock")).string();
    sockaddr_un address{};
    // sun_path must also hold the terminating NUL, hence >= rather than >.
    if (path.size() >= sizeof address.sun_path)
        return "control socket path too long: " + path;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return systemError("socket");
    const timeval bound{kAnswerSeconds, 0};
    // After kAnswerSeconds without progress send or recv fails, and set returns that error instead
    // of blocking.
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return systemError(path);

    const std::string request = "set=1\n" + settings + "\n";
    for (size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE; a
        // partial send continues from where it stopped.
        const ssize_t n = send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return systemError("writing to " + path);
        sent += static_cast<size_t>(n);
    }
    // The answer is "errno=N" and an empty line.
    std::string answer;
    char buffer[256];
    // Reads until the blank line; a close or timeout before it is returned as an error.
    while (answer.find("\n\n") == std::string::npos) {
        const ssize_t n = recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? path + " closed without an answer" : systemError("reading " + path);
        answer.append(buffer, static_cast<size_t>(n));
    }
    const std::string status = answer.substr(0, answer.find('\n'));
    if (status == "errno=0")
        return {};
    // wireguard-go gives the code negated, as the kernel's functions return it.
    const int code = status.rfind("errno=", 0) == 0 ? std::abs(std::atoi(status.c_str() + 6)) : 0;
    // "errno=-22" gives code 22 and returns strerror(22) followed by " (errno=-22)"; a status
    // without "errno=" or with code 0 comes back unchanged.
    return code > 0 ? std::string(std::strerror(code)) + " (" + status + ")" : status;
}

} // namespace hv::service
