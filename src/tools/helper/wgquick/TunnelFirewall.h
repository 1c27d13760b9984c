#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hv::wgquick {

// What is gone of the nft tables `up` made for a full tunnel (TunnelUp): a table, or a chain of it
// without the rule that keeps the tunnel's own packets routed outside it. Read-only: the connected
// application asks through `statistics`, since only root may list the firewall.
class TunnelFirewall {
public:
    explicit TunnelFirewall(std::string interfaceName);

    // Each missing piece as `nft` names it ("table ip wg-quick-hv0", "chain ip wg-quick-hv0
    // premangle"); empty when all is there. Nothing when nothing can be told: the tunnel has no
    // tables (not a full tunnel, or no tunnel), its record of them is damaged or cannot be read, or
    // libnftables cannot be used.
    std::optional<std::vector<std::string>> missing() const;

private:
    std::string name_;
};

} // namespace hv::wgquick
