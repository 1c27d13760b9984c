/*
 * Opens one bound netlink socket and runs each request as a send followed by reads until libmnl
 * reports the exchange finished. Each send takes the next sequence number, and mnl_cb_run accepts
 * only answers carrying that number and this socket's port id, handing data messages to the
 * caller's visitor through visitData.
 */
#include "tools/helper/wgquick/NetlinkSocket.h"

#include <cerrno>
#include <ctime>
#include <libmnl/libmnl.h>
#include <system_error>

namespace hv::wgquick {

namespace {

// Trampoline for mnl_cb_run: `data` is the Visitor pointer exchange passes, and exchange installs
// this callback only when that pointer is not null.
int visitData(const nlmsghdr* message, void* data) {
    (*static_cast<const NetlinkSocket::Visitor*>(data))(message);
    return MNL_CB_OK;
}

} // namespace

NetlinkSocket::NetlinkSocket(int bus) {
    socket_ = mnl_socket_open2(bus, SOCK_CLOEXEC);
    // When the open fails socket_ is null and nothing is closed; when the bind fails the opened
    // socket is closed here, since no destructor runs for a constructor that throws. errno is
    // saved first because the close may change it.
    if (!socket_ || mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
        const int error = errno;
        if (socket_) {
            mnl_socket_close(socket_);
        }
        throw std::system_error(error, std::generic_category(), "cannot open a netlink socket");
    }
    portId_ = mnl_socket_get_portid(socket_);
    // The clock only seeds the counter; exchange increments it before every send.
    sequence_ = static_cast<unsigned>(std::time(nullptr));
}

NetlinkSocket::~NetlinkSocket() {
    mnl_socket_close(socket_);
}

std::vector<char> NetlinkSocket::buffer() {
    return std::vector<char>(MNL_SOCKET_BUFFER_SIZE);
}

int NetlinkSocket::request(nlmsghdr* message, const Visitor& visit) {
    // With NLM_F_ACK the kernel ends even a change that returns no data with an acknowledgement,
    // which is what lets the receive loop stop.
    message->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    return exchange(message, visit ? &visit : nullptr);
}

int NetlinkSocket::exchange(nlmsghdr* message, const Visitor* visit) {
    message->nlmsg_seq = ++sequence_;
    if (mnl_socket_sendto(socket_, message, message->nlmsg_len) < 0) {
        return errno;
    }
    // Room for any answer (libmnl's own dump size).
    std::vector<char> answer(32768);
    for (;;) {
        const ssize_t length = mnl_socket_recvfrom(socket_, answer.data(), answer.size());
        if (length < 0) {
            return errno;
        }
        // mnl_cb_run gives MNL_CB_STOP on the acknowledgement or a dump's end, -1 with errno set
        // for the kernel's refusal or a foreign sequence or port, and MNL_CB_OK when more parts
        // follow, so the loop reads again.
        const int result = mnl_cb_run(answer.data(), static_cast<std::size_t>(length), message->nlmsg_seq,
                                      portId_, visit ? visitData : nullptr, const_cast<Visitor*>(visit));
        if (result < 0) {
            return errno;
        }
        if (result == MNL_CB_STOP) {
            return 0;
        }
    }
}

} // namespace hv::wgquick
