#pragma once

#include <cstdint>

namespace hv::wgquick {

// Fixed, never from the environment: the program runs as root for callers it does not trust.
inline constexpr const char* kConfigDir = "/etc/halvern";
inline constexpr const char* kRunDir = "/var/run/wireguard";
// What restores the resolver outlives a reboot (TunnelResolver keeps it).
inline constexpr const char* kResolverStateDir = "/var/lib/halvern";
inline constexpr const char* kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";
inline constexpr const char* kUserspaceDaemon = "wireguard-go";
// wg-quick's first choice of routing table (and fwmark) for a full tunnel.
inline constexpr std::uint32_t kFirstTable = 51820;

} // namespace hv::wgquick
