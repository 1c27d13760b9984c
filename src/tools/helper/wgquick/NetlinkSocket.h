#pragma once

#include <functional>
#include <linux/netlink.h>
#include <vector>

struct mnl_socket;

namespace hv::wgquick {

// One netlink socket of a bus (NETLINK_ROUTE, NETLINK_GENERIC) and the exchange the tunnel's changes
// need: a request the kernel acknowledges. Listings are RtnetlinkReader's.
class NetlinkSocket {
public:
    explicit NetlinkSocket(int bus);
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    // A message buffer of the size every request here fits in.
    static std::vector<char> buffer();

    using Visitor = std::function<void(const nlmsghdr*)>;

    // Sends the request (flags get NLM_F_REQUEST | NLM_F_ACK) and waits for the kernel's answer:
    // 0, or the errno it refused with. A query's answer messages go to `visit`.
    int request(nlmsghdr* message, const Visitor& visit = {});

private:
    int exchange(nlmsghdr* message, const Visitor* visit);

    mnl_socket* socket_ = nullptr;
    unsigned portId_ = 0;
    unsigned sequence_ = 0;
};

} // namespace hv::wgquick
