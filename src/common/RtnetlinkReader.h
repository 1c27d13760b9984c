#pragma once

#include "common/IpPrefix.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

struct nlmsghdr;

namespace hv {

// A route as the kernel lists it.
struct RouteEntry {
    std::uint32_t table = 0;
    IpPrefix destination; // its family is the route's; length 0 is a default route
    int outputIndex = 0;
    std::uint32_t mtu = 0; // the route's own MTU; 0: none
    std::uint8_t type = 0; // RTN_UNICAST, RTN_LOCAL, ...
    bool viaGateway = false;
};

// A policy rule as the kernel lists it.
struct RuleEntry {
    int family = 0;
    std::uint32_t table = 0;
    std::uint32_t priority = 0;
    std::optional<std::uint32_t> fwmark;
    bool invert = false; // "not"
    // The kernel lists every rule with one and means none by all ones: that reads as nothing here.
    std::optional<std::uint32_t> suppressPrefixLength;
    // Whether it selects anything (source, destination, mark, interface, TOS, user, protocol, port,
    // VRF, tunnel id): "from all" has not.
    bool selective = false;
    // Whether its action is a table's lookup ("lookup"), rather than goto, nop or a refusal.
    bool looksUpTable = false;
};

// An address as the kernel lists it, with the link that holds it.
struct AddressEntry {
    int index = 0;
    IpPrefix address;
};

// The kernel's routes, policy rules and addresses, read by rtnetlink dumps, which any user may make.
// HalvernHelper reads them to build and undo a tunnel, the application to watch one: both read them
// here, so that they never read the kernel differently.
//
// A listing is whole or it is an error: a dump the kernel refuses or cuts short, a message that does
// not hold what its type promises, or a dump the kernel marks as changed under it three times in a
// row throws std::system_error. A listing with a hole could hide an address or a rule that a check
// is there to find.
class RtnetlinkReader {
public:
    // One dump's exchange: the request goes out, the answer comes back one datagram at a time.
    class Channel {
    public:
        virtual ~Channel() = default;
        // 0, or the errno.
        virtual int send(const void* request, std::size_t length) = 0;
        // Reads one datagram into `buffer`: its whole length, more than `size` when it did not fit;
        // or -errno.
        virtual ssize_t receive(char* buffer, std::size_t size) = 0;
    };
    // Opens a channel for one dump; throws std::system_error when none can be had.
    using ChannelOpener = std::function<std::unique_ptr<Channel>()>;

    // The kernel's rtnetlink, a socket of its own for each dump.
    RtnetlinkReader();
    explicit RtnetlinkReader(ChannelOpener open);

    // Listings of one family, in the kernel's order (the order `ip` prints them in).
    std::vector<RouteEntry> routes(int family) const;
    std::vector<RuleEntry> rules(int family) const;
    std::vector<AddressEntry> addresses(int family) const;

    // The route one RTM_NEWROUTE message holds (the answer to a route query, say); nothing when the
    // message is not one or does not hold what it says.
    static std::optional<RouteEntry> routeOf(const nlmsghdr* message);

private:
    ChannelOpener open_;
};

} // namespace hv
