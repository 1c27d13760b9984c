#pragma once

namespace hv {

// What the profile manager needs of the VPN core (the connection controller implements it).
class HVVPNSession {
public:
    virtual ~HVVPNSession() = default;
    // Brings the tunnel down and returns at once, without waiting for the result.
    virtual void disconnect() = 0;
    // Forgets the chosen location and the VPN settings of the user who signed out.
    virtual void clear() = 0;
};

} // namespace hv
