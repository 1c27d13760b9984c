#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace hv {

// Which local user owns the other end of a loopback TCP connection. Loopback does not separate the
// users of a machine, so a local server that acts for its user must ask. The kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6, which show the sockets of our own network namespace) list the
// peer's socket with its owner: the entry whose local end is the peer's address and port and whose
// remote end is our own. An IPv4 peer may also appear in tcp6 under its mapped address.
class HVLoopbackPeerOwner {
public:
    struct Endpoint {
        QHostAddress address;
        quint16 port = 0;
    };

    explicit HVLoopbackPeerOwner(std::filesystem::path procNet = "/proc/net");

    // The owner of the socket whose local end is `peer` and whose remote end is `local`; nothing
    // when no table lists it (the peer is gone, or is not on this machine).
    std::optional<uid_t> ownerOf(const Endpoint& peer, const Endpoint& local) const;

    // Whether the other end of the connected `socket` belongs to this process's user (its effective
    // uid). `owner` receives the owner found, for the log; an unknown owner is not our user.
    bool isOwnUser(const QAbstractSocket& socket, std::optional<uid_t>* owner = nullptr) const;

    // The same search in the text of one table.
    static std::optional<uid_t> findInTable(std::string_view table, const Endpoint& peer,
                                            const Endpoint& local);

private:
    std::filesystem::path procNet_;
};

} // namespace hv
