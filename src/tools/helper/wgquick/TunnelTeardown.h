#pragma once

#include "common/LinkLookup.h"
#include "tools/helper/wgquick/TunnelFiles.h"

#include <functional>
#include <optional>
#include <string>

namespace hv::wgquick {

// Undoes what `up` set for an interface, whether or not the interface still exists: the resolver,
// the nft table, the policy rules `up` added, the link itself, then (the link gone) the IPv6 block
// and, once all that is gone, the run files. Goes on past a step that fails (each says so on standard
// error) and tells whether all is gone. A link it cannot look up or a record it cannot read stops it
// before it changes anything.
//
// The resolver never points at the tunnel's server without the tunnel, nor the tunnel stays up with
// the machine's resolver: one that cannot be put back keeps the tunnel up, and a link that stays
// after it was put back gets the tunnel's server again (and keeps its IPv6 block).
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
        // The server the tunnel's resolver points at, read before it is put back.
        std::function<std::optional<std::string>()> tunnelServer;
        // False when the resolver could not be put back (its backup is kept).
        std::function<bool()> restoreResolver;
        // Points the resolver at the tunnel's server again; false when it could not.
        std::function<bool(const std::string& server)> setResolver;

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
