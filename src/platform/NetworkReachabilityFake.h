#pragma once

#include "platform/NetworkReachability.h"

namespace hv {

// For tests: the path and its kind are set by hand; update() delivers a path change.
class NetworkReachabilityFake final : public NetworkReachability {
public:
    bool isSatisfied() const override { return satisfied_; }
    ConnectionKind connectionKind() const override { return satisfied_ ? kind_ : ConnectionKind::none; }
    void setPathHandler(PathHandler handler) override { handler_ = std::move(handler); }

    void setKind(ConnectionKind kind) { kind_ = kind; }
    void update(bool satisfied) {
        satisfied_ = satisfied;
        if (handler_)
            handler_(satisfied);
    }

private:
    bool satisfied_ = true;
    ConnectionKind kind_ = ConnectionKind::ethernet;
    PathHandler handler_;
};

} // namespace hv
