#pragma once

#include <string>

namespace hv::wgquick {

// Undoes what `up` set for an interface, whether or not the interface still exists: the resolver,
// the nft table, the policy rules `up` added, the link itself and, once all that is gone, the run
// files. Goes on past a step that fails (each says so on standard error) and tells whether all is
// gone. A link it cannot look up or a record it cannot read stops it before it changes anything, and
// a resolver it cannot put back keeps the tunnel up.
class TunnelTeardown {
public:
    // The caller holds the tunnel lock.
    explicit TunnelTeardown(std::string interfaceName);

    bool run();
    // Whether anything of the tunnel is there to undo.
    bool anythingLeft() const;

private:
    bool restoreResolver();

    std::string name_;
};

} // namespace hv::wgquick
