#pragma once

#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"

#include <cstdint>
#include <optional>
#include <string>

namespace hv::wgquick {

// The tunnel's WireGuard link: the kernel's when its module is there (or can be loaded), else a
// wireguard-go daemon's, and the device settings of the configuration.
class WireguardLink {
public:
    WireguardLink(RouteNetlink& routing, std::string name);

    // Creates the link; a StepFailure when neither kind can be had.
    void create();
    // Gives the device the configuration's keys, peers and allowed IPs (replacing any it had), and
    // the fwmark of a full tunnel.
    void configure(const TunnelConfiguration& config, std::optional<std::uint32_t> fwmark);

    // The fwmark of a live device; nothing when it has none or cannot be asked.
    static std::optional<std::uint32_t> fwmarkOf(const std::string& name);
    // Whether the kernel's WireGuard is loaded, built in, or can be loaded. A kernel without the
    // module is not asked first: the refusal would cost every connect a round trip and a module
    // load attempt.
    static bool kernelModulePossible();

private:
    // wireguard-go for the link, left running; returns once its control socket takes connections.
    void startUserspaceDevice();

    RouteNetlink& routing_;
    std::string name_;
    bool userspace_ = false;
};

} // namespace hv::wgquick
