/*
 * Tests how HVLoopbackPeerOwner finds the uid that owns the far end of a loopback TCP connection,
 * using tables laid out like Linux's /proc/net/tcp and /proc/net/tcp6. findInTable is checked on
 * in-memory text: a row must match both the peer and the local endpoint, so the server's own
 * accepted socket (same ports, reversed) is never the answer. ownerOf is checked against files
 * named tcp and tcp6 in a directory.
 */
#include "TempDir.h"
#include "tools/updater/protocol/HVLoopbackPeerOwner.h"

#include <fstream>
#include <gtest/gtest.h>

namespace hv {
namespace {

using Endpoint = HVLoopbackPeerOwner::Endpoint;

// Column heading for IPv4 tables; on its own it forms the heading-only case, which must yield no
// owner.
constexpr const char* kHeading4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   "
    "uid  timeout inode\n";
// The tcp6 heading has wider address columns, so rows in the two tables are parsed with different
// field widths.
constexpr const char* kHeading6 =
    "  sl  local_address                         remote_address                       "
    " st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The server listens on 127.0.0.1:8083 (1F93); the peer's socket is 127.0.0.1:40000 (9C40). Our own
// accepted socket is listed too, the other way round, with our uid.
const std::string kTable4 = std::string(kHeading4) +
                            "   0: 0100007F:1F93 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                            "1000        0 100 1 0000000000000000 100 0 0 10 0\n"
                            "   1: 0100007F:1F93 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  "
                            "1000        0 101 1 0000000000000000 20 4 30 10 -1\n"
                            "   2: 0100007F:9C40 0100007F:1F93 01 00000000:00000000 00:00000000 00000000  "
                            "1001        0 102 1 0000000000000000 20 4 30 10 -1\n"
                            "   3: 0100007F:9C41 0100007F:1F94 01 00000000:00000000 00:00000000 00000000  "
                            "1002        0 103 1 0000000000000000 20 4 30 10 -1\n";
// An IPv6 socket connected to the IPv4 server: listed in tcp6 under the mapped addresses.
const std::string kTable6 =
    std::string(kHeading6) +
    "   0: 0000000000000000FFFF00000100007F:9C42 0000000000000000FFFF00000100007F:1F93 01 "
    "00000000:00000000 00:00000000 00000000  1003        0 104 1 0000000000000000 20 4 "
    "30 10 -1\n"
    "   1: 00000000000000000000000001000000:9C43 00000000000000000000000001000000:1F93 01 "
    "00000000:00000000 00:00000000 00000000  1004        0 105 1 0000000000000000 20 4 "
    "30 10 -1\n";

Endpoint at(const char* address, quint16 port) {
    return {QHostAddress(QString::fromLatin1(address)), port};
}

TEST(LoopbackPeerOwner, FindsThePeersSocketByBothEnds) {
    const Endpoint server = at("127.0.0.1", 8083);
    // Each case gives the peer and local endpoints to look up and the uid expected, or nullopt
    // when no row matches both ends or a row cannot be parsed.
    const struct {
        const char* name;
        std::string table;
        Endpoint peer;
        Endpoint local;
        std::optional<uid_t> owner;
    } cases[] = {
        {"the peer's own socket, not our accepted one", kTable4, at("127.0.0.1", 40000), server, 1001},
        {"another port", kTable4, at("127.0.0.1", 40002), server, std::nullopt},
        {"same peer port towards another server", kTable4, at("127.0.0.1", 40001), server, std::nullopt},
        {"IPv4 peer listed in tcp6", kTable6, at("127.0.0.1", 40002), server, 1003},
        {"IPv6 loopback peer",
         kTable6,
         {QHostAddress::LocalHostIPv6, 40003},
         {QHostAddress::LocalHostIPv6, 8083},
         1004},
        {"heading only", kHeading4, at("127.0.0.1", 40000), server, std::nullopt},
        {"malformed entries", std::string(kHeading4) + "0: zz:1F93 0100007F:1F93 01 x x x 7\n0: 0100007F\n",
         at("127.0.0.1", 40000), server, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HVLoopbackPeerOwner::findInTable(c.table, c.peer, c.local), c.owner);
    }
}

// The uid for port 40000 comes from tcp and the uid for 40002 only from tcp6, so ownerOf must
// consult both files; a directory that does not exist gives nullopt rather than failing.
TEST(LoopbackPeerOwner, ReadsBothTables) {
    TempDir dir;
    std::ofstream(dir.path / "tcp") << kTable4;
    std::ofstream(dir.path / "tcp6") << kTable6;
    const HVLoopbackPeerOwner owner(dir.path);
    EXPECT_EQ(owner.ownerOf(at("127.0.0.1", 40000), at("127.0.0.1", 8083)), 1001u);
    EXPECT_EQ(owner.ownerOf(at("127.0.0.1", 40002), at("127.0.0.1", 8083)), 1003u);
    EXPECT_EQ(
        HVLoopbackPeerOwner(dir.path / "missing").ownerOf(at("127.0.0.1", 40000), at("127.0.0.1", 8083)),
        std::nullopt);
}

} // namespace
} // namespace hv
