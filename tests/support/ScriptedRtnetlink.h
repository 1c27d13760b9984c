#pragma once

// Canned rtnetlink answers for RtnetlinkReader: the kernel's dumps, message by message and datagram
// by datagram, so that a listing the kernel cuts, refuses or garbles can be had without a kernel.
#include "common/IpPrefix.h"
#include "common/RtnetlinkReader.h"

#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <memory>
#include <string>
#include <vector>

namespace hv::test {

// One netlink message: its header, its family header and its attributes, as the kernel lays them out.
class NetlinkMessage {
public:
    template <typename Header>
    NetlinkMessage(std::uint16_t type, const Header& header, std::uint16_t flags = NLM_F_MULTI)
        : type_(type), flags_(flags) {
        append(&header, sizeof header);
    }

    NetlinkMessage& attribute(std::uint16_t type, const void* data, std::size_t size) {
        rtattr head{};
        head.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        head.rta_type = type;
        append(&head, sizeof head);
        append(data, size);
        return *this;
    }
    NetlinkMessage& u32(std::uint16_t type, std::uint32_t value) {
        return attribute(type, &value, sizeof value);
    }
    NetlinkMessage& address(std::uint16_t type, const IpPrefix& prefix) {
        return attribute(type, prefix.bytes.data(), prefix.byteCount());
    }

    // The end of a dump, carrying the error the kernel ended it with (0: a whole dump).
    static NetlinkMessage done(int error = 0) { return NetlinkMessage(NLMSG_DONE, error); }
    static NetlinkMessage failure(int error) {
        nlmsgerr body{};
        body.error = error;
        return NetlinkMessage(NLMSG_ERROR, body, 0);
    }

    NetlinkMessage& flags(std::uint16_t flags) {
        flags_ = flags;
        return *this;
    }

    // The message as sent: header, body, padding.
    std::string bytes() const {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body_.size()));
        header.nlmsg_type = type_;
        header.nlmsg_flags = flags_;
        header.nlmsg_seq = 1;
        std::string text(reinterpret_cast<const char*>(&header), sizeof header);
        text += body_;
        text.resize(NLMSG_ALIGN(text.size()), '\0');
        return text;
    }

private:
    void append(const void* data, std::size_t size) {
        body_.append(static_cast<const char*>(data), size);
        body_.resize(RTA_ALIGN(body_.size()), '\0');
    }

    std::uint16_t type_;
    std::uint16_t flags_;
    std::string body_;
};

inline std::string datagram(const std::vector<NetlinkMessage>& messages) {
    std::string text;
    for (const auto& message : messages) {
        text += message.bytes();
    }
    return text;
}

// What one dump answers: the datagrams, then the end of the stream, or an error where the
// datagrams run out.
struct ScriptedDump {
    std::vector<std::string> datagrams;
    int receiveError = 0; // errno, after the datagrams
    int sendError = 0;    // errno of the request itself
};

// Serves one scripted dump per channel the reader opens, in order; the last one again once they
// run out. Records the request types it was asked.
class ScriptedRtnetlink {
public:
    explicit ScriptedRtnetlink(std::vector<ScriptedDump> dumps) : state_(std::make_shared<State>()) {
        state_->dumps = std::move(dumps);
    }

    RtnetlinkReader reader() const {
        return RtnetlinkReader([state = state_]() -> std::unique_ptr<RtnetlinkReader::Channel> {
            const std::size_t at = std::min(state->opened++, state->dumps.size() - 1);
            return std::make_unique<Channel>(state, state->dumps[at]);
        });
    }

    std::size_t opened() const { return state_->opened; }
    const std::vector<std::uint16_t>& requests() const { return state_->requests; }

private:
    struct State {
        std::vector<ScriptedDump> dumps;
        std::size_t opened = 0;
        std::vector<std::uint16_t> requests;
    };

    class Channel : public RtnetlinkReader::Channel {
    public:
        Channel(std::shared_ptr<State> state, ScriptedDump dump)
            : state_(std::move(state)), dump_(std::move(dump)) {}
        int send(const void* request, std::size_t) override {
            state_->requests.push_back(static_cast<const nlmsghdr*>(request)->nlmsg_type);
            return dump_.sendError;
        }
        ssize_t receive(char* buffer, std::size_t size) override {
            if (next_ == dump_.datagrams.size()) {
                return -dump_.receiveError;
            }
            const std::string& datagram = dump_.datagrams[next_++];
            std::memcpy(buffer, datagram.data(), std::min(size, datagram.size()));
            return static_cast<ssize_t>(datagram.size());
        }

    private:
        std::shared_ptr<State> state_;
        ScriptedDump dump_;
        std::size_t next_ = 0;
    };

    std::shared_ptr<State> state_;
};

} // namespace hv::test
