#pragma once

#include "common/IpPrefix.h"

#include <vector>

namespace hv::wgquick {

class RouteNetlink;

// Keeps the tunnel from taking an address the machine already reaches by another link: one that
// link holds, or one inside a network it is directly connected to. Taken, such an address would make
// the tunnel answer for a host of the local network (the gateway, another user's proxy) and receive
// every local user's connections to it. A route into the tunnel for part of such a network (an
// allowed IP as specific as the network's own route, or more) would do the same, so it is refused as
// well; a tunnel for all addresses (/0) keeps the local network outside, as wg-quick's rules do. Read
// from the kernel when the tunnel comes up, since links and their networks change after a
// configuration was written.
class ForeignAddressCheck {
public:
    // Called before the tunnel's own link exists, so every link the kernel lists is another one.
    explicit ForeignAddressCheck(RouteNetlink& routing);

    // Throws ConfigurationError naming the first such address and the link; std::system_error when
    // the kernel's listing cannot be read (an unchecked address is no safe address).
    void refuseTaken(const std::vector<IpPrefix>& addresses);
    // The same for the routes the tunnel would add (its allowed IPs), naming the first that lies in
    // a network connected to another link.
    void refuseLocalRoutes(const std::vector<IpPrefix>& routes);

private:
    RouteNetlink& routing_;
};

} // namespace hv::wgquick
