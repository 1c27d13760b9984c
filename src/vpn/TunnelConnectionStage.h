#pragma once

#include <string_view>

namespace hv {

// How far a connection attempt has got, in pipeline order. The coordinator finishes a cancelled
// attempt by this stage. It is never reset when an attempt ends: the next connect sets `preparing`.
enum class TunnelConnectionStage : int {
    preparing = 0,       // a connect starts
    findingServer = 1,   // the server is chosen and the candidates are built
    launchingHelper = 2, // HalvernHelper brings an old tunnel down, then the candidate up
    validating = 3,      // the tunnel is up; the validator polls its handshake
    validated = 4,       // the validator answered, either way
};

constexpr std::string_view toString(TunnelConnectionStage stage) {
    switch (stage) {
    case TunnelConnectionStage::preparing:
        return "preparing";
    case TunnelConnectionStage::findingServer:
        return "findingServer";
    case TunnelConnectionStage::launchingHelper:
        return "launchingHelper";
    case TunnelConnectionStage::validating:
        return "validating";
    case TunnelConnectionStage::validated:
        return "validated";
    }
    return "unknown";
}

} // namespace hv
