/*
 * Follows a process tree through the kernel's proc connector. The constructor subscribes a netlink
 * socket to process events and starts a reader thread. That thread adds each forked child of a
 * followed process to the followed set and records each exec of a followed process with its kernel
 * time and name. startsBetween counts those records in a time window once the reader has caught
 * up. The mutex guards the set, the records and the last event time, which both threads share.
 */
#include "ProgramStartCounter.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ProgramStartCounter::ProgramStartCounter(pid_t root) {
    followed_.insert(root);
    socket_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    if (socket_ < 0) {
        return;
    }
    // A busy machine sends many events; none of ours may be dropped.
    const int size = 16 * 1024 * 1024;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    // Binding to the CN_IDX_PROC group joins the multicast; the LISTEN request sent next asks the
    // kernel to start sending events.
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    const proc_cn_mcast_op listen = PROC_CN_MCAST_LISTEN;
    alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(cn_msg) + sizeof listen)] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(request);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(cn_msg) + sizeof listen);
    header->nlmsg_type = NLMSG_DONE;
    header->nlmsg_pid = static_cast<unsigned>(::getpid());
    auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
    message->id = {CN_IDX_PROC, CN_VAL_PROC};
    message->len = sizeof listen;
    std::memcpy(message->data, &listen, sizeof listen);
    // On failure the socket is closed, available() reports false, no reader runs, and
    // startsBetween returns empty after its deadline.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(socket_, request, header->nlmsg_len, 0) != static_cast<ssize_t>(header->nlmsg_len)) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    reader_ = std::thread([this] { read(); });
}

// The reader checks stop_ after each poll of at most 100 ms, so the join waits about that long at
// most.
ProgramStartCounter::~ProgramStartCounter() {
    stop_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

std::uint64_t ProgramStartCounter::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void ProgramStartCounter::read() {
    alignas(nlmsghdr) char buffer[65536];
    while (!stop_) {
        pollfd ready{socket_, POLLIN, 0};
        // The timeout lets the loop see stop_ when no events arrive; timeouts and errors simply
        // retry.
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        const ssize_t length = ::recv(socket_, buffer, sizeof buffer, 0);
        if (length <= 0) {
            continue;
        }
        // The kernel sends one event a datagram.
        if (static_cast<std::size_t>(length) < NLMSG_HDRLEN + sizeof(cn_msg) + sizeof(proc_event)) {
            continue;
        }
        const auto* message = static_cast<const cn_msg*>(NLMSG_DATA(reinterpret_cast<nlmsghdr*>(buffer)));
        const auto* event = reinterpret_cast<const proc_event*>(message->data);
        std::lock_guard lock(mutex_);
        // Any process's event moves this time on, which startsBetween waits for.
        lastEvent_ = event->timestamp_ns;
        // Only forks read after construction add children, and they chain, so grandchildren are
        // followed too.
        if (event->what == proc_event::PROC_EVENT_FORK &&
            followed_.count(event->event_data.fork.parent_tgid)) {
            followed_.insert(event->event_data.fork.child_tgid);
        } else if (event->what == proc_event::PROC_EVENT_EXEC &&
                   followed_.count(event->event_data.exec.process_tgid)) {
            // The name the kernel gave it (a script's own, not its interpreter's).
            std::string name;
            // If the process has already exited, the read fails and the name stays empty.
            std::ifstream("/proc/" + std::to_string(event->event_data.exec.process_pid) + "/comm") >> name;
            starts_.emplace_back(event->timestamp_ns, name.empty() ? std::string("?") : name);
        }
    }
}

std::map<std::string, int> ProgramStartCounter::startsBetween(std::uint64_t start, std::uint64_t end) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::map<std::string, int> counts;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // The check runs every 10 ms until an event at or past end has been read or 2 s have
            // passed. Starts are counted with start <= time <= end, so an exec stamped exactly at
            // end is included.
            if (lastEvent_ >= end || std::chrono::steady_clock::now() > deadline) {
                for (const auto& [at, name] : starts_) {
                    if (at >= start && at <= end) {
                        ++counts[name];
                    }
                }
                return counts;
            }
        }
        // Another process's event moves the clock on; on a quiet machine the deadline does.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
