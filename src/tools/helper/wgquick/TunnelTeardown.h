#pragma once

#include <string>

namespace hv::wgquick {

// Undoes what `up` set for an interface, whether or not the interface still exists: the resolver,
// the nft table, the policy rules of its fwmark table, the link itself and the run files. Goes on
// past a step that fails (each says so on standard error) and tells whether all is gone.
class TunnelTeardown {
public:
    // `lockDescriptor`: the held tunnel lock, handed to the resolver script.
    TunnelTeardown(std::string interfaceName, int lockDescriptor);

    bool run();
    // Whether anything of the tunnel is there to undo.
    bool anythingLeft() const;

private:
    bool restoreResolver();

    std::string name_;
    int lockDescriptor_;
};

} // namespace hv::wgquick
