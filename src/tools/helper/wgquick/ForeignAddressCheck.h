#pragma once

#include "common/IpPrefix.h"

#include <vector>

namespace hv::wgquick {

class RouteNetlink;

// Keeps the tunnel from taking an address the machine already reaches by another link: one that
// link holds, or one inside a network it is directly connected to. Taken, such an address would make
// the tunnel answer for a host of the local network (the gateway, another user's proxy) and receive
// every local user's connections to it. Read from the kernel when the tunnel comes up, since links
// and their networks change after a configuration was written.
class ForeignAddressCheck {
public:
    // Called before the tunnel's own link exists, so every link the kernel lists is another one.
    explicit ForeignAddressCheck(RouteNetlink& routing);

    // Throws ConfigurationError naming the first such address and the link; std::system_error when
    // the kernel's listing cannot be read (an unchecked address is no safe address).
    void refuseTaken(const std::vector<IpPrefix>& addresses);

private:
    RouteNetlink& routing_;
};

} // namespace hv::wgquick
