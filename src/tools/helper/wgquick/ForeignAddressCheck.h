#pragma once

#include "common/IpPrefix.h"

#include <vector>

namespace hv::wgquick {

class RouteNetlink;

// Keeps the tunnel from taking an address the machine already reaches another way. Taken, such an
// address becomes local for the whole machine: the tunnel's owner would answer for that host (the
// gateway, an internal proxy behind the LAN's router, a public server) and receive every other user's
// connections to it. An Address must lie in a range a VPN service hands its clients (10/8,
// 172.16/12, 192.168/16, 100.64/10, fc00::/7), be held by no link, and be covered by no route of any
// table but a default one (a connected network, or one reached through a gateway). What remains
// possible: a private host the machine reaches only through its default route cannot be told apart
// from a tunnel's address, and is accepted. A route into the tunnel for part of such a network (an
// allowed IP as specific as the network's own route, or more) would do the same, so it is refused as
// well; a tunnel for all addresses (/0) keeps the local network outside, as wg-quick's rules do. Read
// from the kernel when the tunnel comes up, since links and their networks change after a
// configuration was written.
class ForeignAddressCheck {
public:
    // Called before the tunnel's own link exists, so every link the kernel lists is another one.
    explicit ForeignAddressCheck(RouteNetlink& routing);

    // Throws ConfigurationError naming the first such address (as parsed) and why; std::system_error when
    // the kernel's listing cannot be read (an unchecked address is no safe address).
    void refuseTaken(const std::vector<IpPrefix>& addresses);
    // The same for the routes the tunnel would add (its allowed IPs), naming the first that lies in
    // a network connected to another link.
    void refuseLocalRoutes(const std::vector<IpPrefix>& routes);

private:
    RouteNetlink& routing_;
};

} // namespace hv::wgquick
