/*
 * Lists the kernel's routes, policy rules and addresses through rtnetlink dumps. Each public
 * listing fills in its family header and hands it to list(), which builds the request and opens a
 * fresh channel for every attempt. dumpOnce sends the request and walks each datagram's messages,
 * passing those of the answer type to a take callback. The callback checks each message with
 * Attributes and appends an entry, or reports it malformed so the whole listing fails. An
 * interrupted dump or EINTR is retried up to kAttempts times; any other failure throws
 * std::system_error.
 */
#include "common/RtnetlinkReader.h"

#include "common/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string>
#include <sys/socket.h>
#include <system_error>

namespace hv {

namespace {

// The kernel marks a dump that the listed objects changed under; `ip` gives up on such a listing
// too. A fresh dump is whole unless the kernel keeps changing.
constexpr int kAttempts = 3;
// Larger than any datagram the kernel makes for a dump.
constexpr std::size_t kDatagramSize = 1 << 16;

// The default channel: a NETLINK_ROUTE socket of its own per instance, so each dump attempt starts
// on a socket with no earlier replies in it.
class KernelChannel : public RtnetlinkReader::Channel {
public:
    KernelChannel() : socket_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        if (!socket_) {
            // Throws as ChannelOpener promises, with errno taken straight from the failed socket
            // call.
            throw std::system_error(errno, std::generic_category(), "cannot open a netlink socket");
        }
    }

    int send(const void* request, std::size_t length) override {
        // A zeroed address (nl_pid 0) is the kernel itself.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        // Only EINTR is retried; any other error goes back as a positive errno, as Channel::send
        // promises.
        while (::sendto(socket_.get(), request, length, 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel) < 0) {
            if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

    ssize_t receive(char* buffer, std::size_t size) override {
        for (;;) {
            // MSG_TRUNC: the datagram's whole length, so that one cut to the buffer is told.
            const ssize_t received = ::recv(socket_.get(), buffer, size, MSG_TRUNC);
            if (received >= 0) {
                return received;
            }
            if (errno != EINTR) {
                return -errno;
            }
        }
    }

private:
    UniqueFd socket_;
};

// The attributes after a message's family header, by type (a later one of a type wins). A message
// too short for its family header, or an attribute too short for its value, makes it odd.
template <std::size_t N> class Attributes {
public:
    // Attributes start after the aligned family header, so NLMSG_SPACE is subtracted rather than
    // the raw size. For example, a 60-byte message with a 12-byte rtmsg leaves 60 - 28 = 32 bytes
    // for attributes. RTA_OK stops at the first attribute whose length does not fit in what is
    // left.
    Attributes(const nlmsghdr* message, std::size_t headerSize) {
        // Types that never appear read as null, which is how callers tell an absent attribute.
        std::memset(byType_, 0, sizeof byType_);
        if (message->nlmsg_len < NLMSG_LENGTH(headerSize)) {
            odd = true;
            return;
        }
        int length = static_cast<int>(message->nlmsg_len) - static_cast<int>(NLMSG_SPACE(headerSize));
        for (auto* attribute = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(message)) +
                                                               NLMSG_ALIGN(headerSize));
             RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            // Types of N or above are ignored, so byType_ stays in bounds.
            if (attribute->rta_type < N) {
                byType_[attribute->rta_type] = attribute;
            }
        }
    }

    // No bounds check: callers must pass a type below N.
    const rtattr* operator[](std::size_t type) const { return byType_[type]; }

    std::optional<std::uint32_t> u32(std::size_t type) {
        const rtattr* attribute = byType_[type];
        if (!attribute) {
            return std::nullopt;
        }
        return valueOf(attribute);
    }

    std::optional<std::uint32_t> valueOf(const rtattr* attribute) {
        std::uint32_t value = 0;
        // A payload longer than 4 bytes is accepted and its first 4 bytes are read; a shorter one
        // marks the message odd. Callers check odd once, after all their reads.
        if (RTA_PAYLOAD(attribute) < sizeof value) {
            odd = true;
            return std::nullopt;
        }
        std::memcpy(&value, RTA_DATA(attribute), sizeof value);
        return value;
    }

    // The address an attribute holds, with the prefix length the message gives it.
    std::optional<IpPrefix> address(const rtattr* attribute, int family, int length) {
        IpPrefix prefix;
        prefix.family = family;
        prefix.length = length;
        // The payload must be exactly prefix.byteCount() bytes, and the message's prefix length
        // may not exceed the family's maximum.
        if (RTA_PAYLOAD(attribute) != prefix.byteCount() || length > prefix.maxLength()) {
            odd = true;
            return std::nullopt;
        }
        std::memcpy(prefix.bytes.data(), RTA_DATA(attribute), prefix.byteCount());
        return prefix;
    }

    bool odd = false;

private:
    const rtattr* byType_[N];
};

bool isIpFamily(int family) {
    return family == AF_INET || family == AF_INET6;
}

// Takes one answer message of the listed type into the listing: false when it does not hold what
// its type promises.
using Take = std::function<bool(const nlmsghdr*)>;

// error is 0 or a positive errno. interrupted is kept apart from it, because list() retries an
// interrupted dump even when it ended cleanly.
struct DumpOutcome {
    int error = 0;
    bool interrupted = false;
};

// One dump from request to its end: the messages of `answerType` go to `take`.
DumpOutcome dumpOnce(RtnetlinkReader::Channel& channel, const void* request, std::size_t length,
                     std::uint16_t answerType, const Take& take) {
    DumpOutcome outcome;
    // A failed send ends the attempt before any receive.
    if ((outcome.error = channel.send(request, length)) != 0) {
        return outcome;
    }
    std::vector<char> buffer(kDatagramSize);
    for (;;) {
        const ssize_t received = channel.receive(buffer.data(), buffer.size());
        if (received <= 0) {
            // An end of the stream before the dump's own is no whole listing.
            outcome.error = received < 0 ? static_cast<int>(-received) : EPROTO;
            return outcome;
        }
        if (static_cast<std::size_t>(received) > buffer.size()) {
            outcome.error = EMSGSIZE;
            return outcome;
        }
        // Signed: a last message without its padding takes the count below zero, not round.
        int left = static_cast<int>(received);
        const auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
        // NLMSG_OK rejects a message shorter than its header or longer than the bytes left, so a
        // corrupt length ends the walk. The leftover bytes are then caught below.
        for (; NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_flags & NLM_F_DUMP_INTR) {
                // Reading goes on to NLMSG_DONE so that an error carried in the end message is
                // still seen.
                outcome.interrupted = true;
            }
            if (message->nlmsg_type == NLMSG_DONE) {
                // The kernel tells a dump that failed halfway in its end message.
                int error = 0;
                // An end message without a payload counts as success.
                if (message->nlmsg_len >= NLMSG_LENGTH(sizeof error)) {
                    std::memcpy(&error, NLMSG_DATA(message), sizeof error);
                }
                outcome.error = error < 0 ? -error : 0;
                return outcome;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                int error = 0;
                if (message->nlmsg_len >= NLMSG_LENGTH(sizeof error)) {
                    std::memcpy(&error, NLMSG_DATA(message), sizeof error);
                }
                // In a dump an error message always ends the listing: -EPERM becomes EPERM, and an
                // error of 0 (an acknowledgement) becomes EPROTO.
                outcome.error = error < 0 ? -error : EPROTO;
                return outcome;
            }
            // Messages of other types are passed over.
            if (message->nlmsg_type == answerType && !take(message)) {
                outcome.error = EPROTO;
                return outcome;
            }
        }
        if (left > 0) {
            // Bytes that make no whole message: one was cut off.
            outcome.error = EPROTO;
            return outcome;
        }
    }
}

// Builds one request and reuses it for every attempt. Entries are rebuilt on each attempt, so
// nothing from an interrupted dump survives into the result.
template <typename Entry, typename Header>
std::vector<Entry> list(const RtnetlinkReader::ChannelOpener& open, std::uint16_t requestType,
                        const Header& body, std::uint16_t answerType, const char* what,
                        const std::function<bool(const nlmsghdr*, std::vector<Entry>&)>& take) {
    struct {
        nlmsghdr header;
        Header body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
    request.header.nlmsg_type = requestType;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body = body;
    // Starts at EINTR so that attempts which all end interrupted or with EINTR throw EINTR. For
    // example, three interrupted route dumps throw "cannot list the routes".
    int error = EINTR;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::vector<Entry> entries;
        // An opener that throws ends the listing with its own exception.
        const std::unique_ptr<RtnetlinkReader::Channel> channel = open();
        const DumpOutcome outcome = dumpOnce(*channel, &request, request.header.nlmsg_len, answerType,
                                             [&](const nlmsghdr* message) { return take(message, entries); });
        if (outcome.error == 0 && !outcome.interrupted) {
            return entries;
        }
        // Any error other than EINTR gives up without further attempts.
        if (outcome.error != 0 && outcome.error != EINTR) {
            error = outcome.error;
            break;
        }
    }
    throw std::system_error(error, std::generic_category(), std::string("cannot list the ") + what);
}

} // namespace

RtnetlinkReader::RtnetlinkReader() : RtnetlinkReader([] { return std::make_unique<KernelChannel>(); }) {}

RtnetlinkReader::RtnetlinkReader(ChannelOpener open) : open_(std::move(open)) {}

std::optional<RouteEntry> RtnetlinkReader::routeOf(const nlmsghdr* message) {
    if (message->nlmsg_type != RTM_NEWROUTE) {
        return std::nullopt;
    }
    Attributes<RTA_MAX + 1> found(message, sizeof(rtmsg));
    if (found.odd) {
        return std::nullopt;
    }
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    if (!isIpFamily(route->rtm_family)) {
        return std::nullopt;
    }
    RouteEntry entry;
    // rtm_table has only 8 bits, so RTA_TABLE, when present, carries the full table number.
    entry.table = found.u32(RTA_TABLE).value_or(route->rtm_table);
    entry.destination.family = route->rtm_family;
    entry.destination.length = route->rtm_dst_len;
    // Without RTA_DST the destination keeps IpPrefix's default bytes and only takes the message's
    // family and length. That length is still checked against the family's maximum.
    if (found[RTA_DST]) {
        if (auto destination = found.address(found[RTA_DST], route->rtm_family, route->rtm_dst_len)) {
            entry.destination = *destination;
        }
    } else if (route->rtm_dst_len > entry.destination.maxLength()) {
        return std::nullopt;
    }
    // An absent RTA_OIF reads as index 0.
    entry.outputIndex = static_cast<int>(found.u32(RTA_OIF).value_or(0));
    entry.type = route->rtm_type;
    // A multipath route counts as via a gateway without its nexthops being looked at.
    entry.viaGateway = found[RTA_GATEWAY] || found[RTA_VIA] || found[RTA_MULTIPATH];
    // Metrics are nested attributes, walked the same way. A short RTAX_MTU payload marks the
    // message odd.
    if (const rtattr* metrics = found[RTA_METRICS]) {
        int length = static_cast<int>(RTA_PAYLOAD(metrics));
        for (auto* metric = static_cast<const rtattr*>(RTA_DATA(metrics)); RTA_OK(metric, length);
             metric = RTA_NEXT(metric, length)) {
            if (metric->rta_type == RTAX_MTU) {
                entry.mtu = found.valueOf(metric).value_or(0);
            }
        }
    }
    // Catches any failure from address(), u32() or valueOf() above, so a partly read route is
    // never returned.
    if (found.odd) {
        return std::nullopt;
    }
    return entry;
}

std::vector<RouteEntry> RtnetlinkReader::routes(int family) const {
    rtmsg body{};
    body.rtm_family = static_cast<std::uint8_t>(family);
    return list<RouteEntry>(open_, RTM_GETROUTE, body, RTM_NEWROUTE, "routes",
                            [&](const nlmsghdr* message, std::vector<RouteEntry>& routes) {
                                // Only a message long enough to hold an rtmsg is filtered by
                                // family. A shorter one reaches routeOf, whose nullopt makes the
                                // take fail and the listing end with EPROTO.
                                if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg)) &&
                                    static_cast<const rtmsg*>(NLMSG_DATA(message))->rtm_family != family) {
                                    return true;
                                }
                                auto route = routeOf(message);
                                if (route) {
                                    routes.push_back(*route);
                                }
                                // A message of the right family that routeOf rejects, such as a
                                // non-IP route, fails the whole listing.
                                return route.has_value();
                            });
}

std::vector<RuleEntry> RtnetlinkReader::rules(int family) const {
    fib_rule_hdr body{};
    body.family = static_cast<std::uint8_t>(family);
    return list<RuleEntry>(
        open_, RTM_GETRULE, body, RTM_NEWRULE, "policy rules",
        [&](const nlmsghdr* message, std::vector<RuleEntry>& rules) {
            // Unlike routes and addresses, rules are not filtered by family here; each entry
            // records the family from its header.
            Attributes<FRA_MAX + 1> found(message, sizeof(fib_rule_hdr));
            if (found.odd) {
                return false;
            }
            const auto* rule = static_cast<const fib_rule_hdr*>(NLMSG_DATA(message));
            RuleEntry entry;
            entry.family = rule->family;
            entry.table = found.u32(FRA_TABLE).value_or(rule->table);
            entry.priority = found.u32(FRA_PRIORITY).value_or(0);
            entry.fwmark = found.u32(FRA_FWMARK);
            entry.invert = (rule->flags & FIB_RULE_INVERT) != 0;
            if (auto suppress = found.u32(FRA_SUPPRESS_PREFIXLEN); suppress && *suppress != UINT32_MAX) {
                entry.suppressPrefixLength = suppress;
            }
            // Any selector from the header or any matching attribute makes the rule selective. An
            // invert flag alone does too.
            entry.selective = rule->src_len || rule->dst_len || rule->tos || entry.invert ||
                              found[FRA_FWMARK] || found[FRA_IFNAME] || found[FRA_OIFNAME] ||
                              found[FRA_UID_RANGE] || found[FRA_IP_PROTO] || found[FRA_SPORT_RANGE] ||
                              found[FRA_DPORT_RANGE] || found[FRA_L3MDEV] || found[FRA_TUN_ID];
            entry.looksUpTable = rule->action == FR_ACT_TO_TBL;
            // Checked after the u32 reads, since any of them can mark the message odd.
            if (found.odd) {
                return false;
            }
            rules.push_back(entry);
            return true;
        });
}

std::vector<AddressEntry> RtnetlinkReader::addresses(int family) const {
    ifaddrmsg body{};
    body.ifa_family = static_cast<std::uint8_t>(family);
    return list<AddressEntry>(open_, RTM_GETADDR, body, RTM_NEWADDR, "addresses",
                              [&](const nlmsghdr* message, std::vector<AddressEntry>& addresses) {
                                  Attributes<IFA_MAX + 1> found(message, sizeof(ifaddrmsg));
                                  if (found.odd) {
                                      return false;
                                  }
                                  const auto* entry = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
                                  // Addresses of another family are skipped without failing the
                                  // listing.
                                  if (entry->ifa_family != family) {
                                      return true;
                                  }
                                  // IFA_LOCAL is preferred because on point-to-point links
                                  // IFA_ADDRESS holds the peer. A message with neither attribute
                                  // is skipped.
                                  const rtattr* held =
                                      found[IFA_LOCAL] ? found[IFA_LOCAL] : found[IFA_ADDRESS];
                                  if (!held) {
                                      return true;
                                  }
                                  auto address = found.address(held, family, entry->ifa_prefixlen);
                                  if (address) {
                                      addresses.push_back({static_cast<int>(entry->ifa_index), *address});
                                  }
                                  // An address whose payload does not fit its family fails the
                                  // whole listing.
                                  return address.has_value();
                              });
}

} // namespace hv
