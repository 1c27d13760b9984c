#pragma once

#include <string_view>

namespace hv {

// The tunnel's state as the whole application follows it. Raw values are fixed: they are stored and
// compared as integers by other components.
enum class TunnelStatus : int {
    inactive = 0,     // no tunnel; the resting state
    activating = 1,   // a connection attempt is under way
    active = 2,       // the tunnel is up and validated (or was found up at start)
    deactivating = 3, // the user cancelled an attempt
    reasserting = 4,  // declared for completeness; nothing sets it
    restarting = 5,   // declared for completeness; nothing sets it
    waiting = 6,      // a disconnect is under way
};

// The case name, as log lines print it.
constexpr std::string_view toString(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::inactive:
        return "inactive";
    case TunnelStatus::activating:
        return "activating";
    case TunnelStatus::active:
        return "active";
    case TunnelStatus::deactivating:
        return "deactivating";
    case TunnelStatus::reasserting:
        return "reasserting";
    case TunnelStatus::restarting:
        return "restarting";
    case TunnelStatus::waiting:
        return "waiting";
    }
    return "unknown";
}

} // namespace hv
