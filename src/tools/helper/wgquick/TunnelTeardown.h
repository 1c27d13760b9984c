#pragma once

#include "common/LinkLookup.h"
#include "tools/helper/wgquick/TunnelFiles.h"

#include <functional>
#include <optional>
#include <string>

namespace hv::wgquick {

// Undoes what `up` set for an interface, whether or not the interface still exists: the nft table,
// the policy rules `up` added, the link itself, then (the link gone) the IPv6 block and the
// resolver and, once all that is gone, the run files. Goes on past a step that fails (each says so
// on standard error) and tells whether all is gone. A link it cannot look up or a record it cannot
// read stops it before it changes anything. A link that stays keeps the tunnel's resolver and IPv6
// block: a tunnel up with the machine's resolver would send every lookup outside it.
class TunnelTeardown {
public:
    // The steps as they change the machine; a test gives its own.
    struct Steps {
        LinkLookupFunction lookup;
        // The nft tables, the policy rules and the link, as far as they go; false when a piece stayed.
        std::function<bool(const LinkLookup& link, const std::optional<TunnelFiles::TableState>& table)>
            removeLink;
        // What keeps IPv6 from leaving beside a tunnel that carries none; false when it stayed.
        std::function<bool(const TunnelFiles::TableState& table)> liftIpv6Block;
        // False when the resolver could not be put back (its backup is kept).
        std::function<bool()> restoreResolver;

        static Steps kernel(const std::string& interfaceName);
    };

    // The caller holds the tunnel lock.
    explicit TunnelTeardown(std::string interfaceName);
    TunnelTeardown(std::string interfaceName, TunnelFiles files, Steps steps);

    bool run();
    // Whether anything of the tunnel is there to undo.
    bool anythingLeft() const;

private:
    std::string name_;
    TunnelFiles files_;
    Steps steps_;
};

} // namespace hv::wgquick
