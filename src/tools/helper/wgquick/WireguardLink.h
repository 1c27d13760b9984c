#pragma once

#include "tools/helper/wgquick/RouteNetlink.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace hv::wgquick {

// The tunnel's WireGuard link: the kernel's when its module is there (or can be loaded), else a
// wireguard-go daemon's, and the device settings of the configuration.
class WireguardLink {
public:
    WireguardLink(RouteNetlink& routing, std::string name);
    // A daemon still making its link is stopped: a failure before `awaitCreated` leaves no link that
    // appears after the undo.
    ~WireguardLink();
    WireguardLink(const WireguardLink&) = delete;
    WireguardLink& operator=(const WireguardLink&) = delete;

    // Starts making the link, once any daemon left for its name is ended; a StepFailure when neither
    // kind can be had. A kernel link is there when
    // this returns. A daemon makes its own while the caller does what needs no link: its start is the
    // longest wait of an `up`.
    void create();
    // Returns once the link is there and takes settings; a StepFailure (the daemon stopped) when the
    // daemon ended or did not get there in time.
    void awaitCreated();
    // Gives the device the configuration's keys, peers and allowed IPs (replacing any it had), and
    // the fwmark of a full tunnel.
    void configure(const TunnelConfiguration& config, std::optional<std::uint32_t> fwmark);

    // The fwmark of a live device; nothing when it has none or cannot be asked.
    static std::optional<std::uint32_t> fwmarkOf(const std::string& name);
    // Whether the kernel's WireGuard is loaded, built in, or can be loaded. A kernel without the
    // module is not asked first: the refusal would cost every connect a round trip and a module
    // load attempt.
    static bool kernelModulePossible();
    // Waits until the unix socket `socket` takes connections, woken by changes in its folder and by
    // the end of `process` (a child of ours, left unreaped) rather than by a timer. Why not, when
    // the process ended first or `limit` passed.
    static std::optional<std::string> awaitListening(pid_t process, const std::filesystem::path& socket,
                                                     std::chrono::milliseconds limit);

private:
    // Ends root's daemons for this name left from a tunnel that is gone; a StepFailure when one
    // cannot be ended.
    void endStaleDaemons();
    void startUserspaceDevice();
    void stopDaemon();

    RouteNetlink& routing_;
    std::string name_;
    bool userspace_ = false;
    // The daemon until its link is there; -1 otherwise.
    pid_t starting_ = -1;
    std::string daemonStep_;
};

} // namespace hv::wgquick
