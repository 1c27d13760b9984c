#pragma once

#include <filesystem>
#include <string>

namespace hv::wgquick {

// Brings an interface up from its configuration as the system's wg-quick does for the same file:
// the link, its device settings, addresses, MTU and routes, and for a full tunnel the fwmark
// table, its two policy rules per family and the nft table that keeps traffic in the tunnel. Then
// writes the run file. Whatever fails leaves nothing behind.
class TunnelUp {
public:
    // The caller holds the tunnel lock.
    explicit TunnelUp(std::string interfaceName);

    // Throws ConfigurationError (nothing was done: a refused configuration, or an address another
    // link has), or StepFailure after undoing what was.
    void run(const std::filesystem::path& configuration);

private:
    std::string name_;
};

} // namespace hv::wgquick
