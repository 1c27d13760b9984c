#pragma once

namespace hv {

// The signed-in user's WireGuard key pair, as sign-out sees it: the VPN core's key manager
// implements it.
class HVKeyClearing {
public:
    virtual ~HVKeyClearing() = default;
    // Forgets the key pair and its date.
    virtual void clearKeys() = 0;
};

} // namespace hv
