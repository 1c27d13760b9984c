/*
 * Finds which uid owns the client end of a loopback connection by reading the kernel's TCP tables.
 * ownerOf() reads tcp and then tcp6 under procNet_ and hands each text to findInTable().
 * findInTable() parses each row's endpoints with parseEndpoint() and compares them with the
 * socket's ends, which asIpv6() has put in the same 16-byte form. isOwnUser() then compares the
 * owner found with the effective uid.
 */
#include "tools/updater/protocol/HVLoopbackPeerOwner.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace hv {

namespace {

using Address = std::array<std::uint8_t, 16>;

// Every address as IPv6, an IPv4 one in its mapped form (::ffff:a.b.c.d), so both tables compare alike.
Address asIpv6(const QHostAddress& address) {
    // Q_IPV6ADDR holds the 16 address bytes in network order, so the copy lines up with
    // parseEndpoint's output.
    const Q_IPV6ADDR raw = address.toIPv6Address();
    Address bytes{};
    std::memcpy(bytes.data(), raw.c, bytes.size());
    return bytes;
}

// "0100007F:1F93" (tcp) or 32 hex digits and a port (tcp6). The kernel prints each 32-bit word of the
// address as a number in the machine's own byte order; copying the number back into memory gives the
// address bytes again.
std::optional<std::pair<Address, quint16>> parseEndpoint(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view hex = text.substr(0, colon);
    const std::string_view portHex = text.substr(colon + 1);
    // Only 8 hex digits (IPv4) or 32 (IPv6) and a 4-digit port are accepted; any other row is
    // skipped.
    if ((hex.size() != 8 && hex.size() != 32) || portHex.size() != 4) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> raw;
    for (std::size_t i = 0; i < hex.size(); i += 8) {
        std::uint32_t word = 0;
        // Each 8-digit group is read as a number and copied back in host order. On a little-endian
        // machine, "0100007F" is 0x0100007F, stored as 7F 00 00 01, which is 127.0.0.1.
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 8, word, 16);
        if (ec != std::errc() || end != hex.data() + i + 8) {
            return std::nullopt;
        }
        std::uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        raw.insert(raw.end(), bytes, bytes + 4);
    }
    unsigned port = 0;
    // The port is plain big-endian hex: "1F93" is 8083.
    auto [end, ec] = std::from_chars(portHex.data(), portHex.data() + 4, port, 16);
    if (ec != std::errc() || end != portHex.data() + 4) {
        return std::nullopt;
    }
    Address address{};
    // An IPv4 address gets the mapped prefix: ten zero bytes, then 0xff 0xff, then the four
    // address bytes.
    if (raw.size() == 4) {
        address[10] = 0xff;
        address[11] = 0xff;
        std::memcpy(address.data() + 12, raw.data(), 4);
    } else {
        std::memcpy(address.data(), raw.data(), 16);
    }
    return std::make_pair(address, static_cast<quint16>(port));
}

} // namespace

HVLoopbackPeerOwner::HVLoopbackPeerOwner(std::filesystem::path procNet) : procNet_(std::move(procNet)) {}

std::optional<uid_t> HVLoopbackPeerOwner::findInTable(std::string_view table, const Endpoint& peer,
                                                      const Endpoint& local) {
    const Address peerAddress = asIpv6(peer.address);
    const Address localAddress = asIpv6(local.address);
    std::istringstream lines{std::string(table)};
    std::string line;
    // The first line names the columns and is not a row.
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uidText;
        // Rows with fewer than eight fields are skipped.
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >>
              uidText)) {
            continue;
        }
        const auto own = parseEndpoint(localText);
        const auto other = parseEndpoint(remoteText);
        // Only the peer's own socket matches: its local end is the peer and its remote end is
        // ours. Our server's row has the ends swapped and is never taken.
        if (!own || !other || own->first != peerAddress || own->second != peer.port ||
            other->first != localAddress || other->second != local.port) {
            continue;
        }
        uid_t uid = 0;
        auto [end, ec] = std::from_chars(uidText.data(), uidText.data() + uidText.size(), uid);
        // A matching row whose uid does not parse ends the search with nothing; later rows are not
        // tried.
        if (ec != std::errc() || end != uidText.data() + uidText.size()) {
            return std::nullopt;
        }
        return uid;
    }
    return std::nullopt;
}

std::optional<uid_t> HVLoopbackPeerOwner::ownerOf(const Endpoint& peer, const Endpoint& local) const {
    // tcp is read before tcp6; a table that cannot be opened is skipped.
    for (const char* name : {"tcp", "tcp6"}) {
        std::ifstream in(procNet_ / name);
        if (!in) {
            continue;
        }
        std::stringstream text;
        text << in.rdbuf();
        if (auto uid = findInTable(text.str(), peer, local)) {
            return uid;
        }
    }
    return std::nullopt;
}

bool HVLoopbackPeerOwner::isOwnUser(const QAbstractSocket& socket, std::optional<uid_t>* owner) const {
    const auto found =
        ownerOf({socket.peerAddress(), socket.peerPort()}, {socket.localAddress(), socket.localPort()});
    if (owner) {
        *owner = found;
    }
    // No owner found counts as another user.
    return found && *found == ::geteuid();
}

} // namespace hv
