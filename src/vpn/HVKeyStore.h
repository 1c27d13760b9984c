#pragma once

#include "common/HVError.h"
#include "vpn/WireguardKeys.h"

#include <functional>
#include <optional>
#include <string>

namespace hv {

class HVVPNHelper;

// Runs HalvernHelper's "genkey" through the bridge and turns its printed text into a key pair.
class HVKeyStore {
public:
    // Delivers the new pair on the main thread, or nothing when the tool printed nothing usable: no
    // output, no JSON object, or a pair without both keys in WireGuard form (a half pair is never a
    // pair to store). The bridge's error, if any, comes beside it.
    static void regenerateKeys(
        HVVPNHelper& helper,
        std::function<void(std::optional<WireguardKeys>, const std::optional<HVError>& error)> completion);

    // The tool's text as a record: newlines removed (each key ends with one inside its quotes); a text
    // that does not start with "{" is cut down to its first "{...}"; then decoded as JSON.
    static std::optional<WireguardKeys> parseGenkeyOutput(const std::string& output);
};

} // namespace hv
