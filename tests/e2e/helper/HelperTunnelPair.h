#pragma once

#include "TestFiles.h"
#include "tools/kit/HVShellExecuter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv::e2e {

// A shell script that clears what a reboot clears of a tunnel left up: the interface, its policy
// rules and nft tables (kernel state), and the files under the tmpfs /var/run/wireguard. What lives
// on disk stays.
inline constexpr const char* kRebootScript =
    "ip link delete dev hv0 2>/dev/null; nft delete table ip wg-quick-hv0 2>/dev/null;"
    "nft delete table ip6 wg-quick-hv0 2>/dev/null;"
    "for f in -4 -6; do"
    " while ip $f rule del table main suppress_prefixlength 0 2>/dev/null; do :; done;"
    " for t in $(ip $f rule show | sed -n 's/.*lookup \\(5182[0-9]\\).*/\\1/p'); do ip $f rule del table $t; "
    "done;"
    " done;"
    "for t in $(seq 51820 51829); do ip -6 route del unreachable default table $t 2>/dev/null; done;"
    "rm -f /var/run/wireguard/*; true";

// Shell lines for a keeper's private mount namespace: a fresh tmpfs on each folder HalvernHelper and
// wg-quick write (/etc/halvern, /var/lib/halvern, /var/run/wireguard), without touching the machine's
// own, not even to make a mount point: /etc and /var/lib become overlays whose changes live in a tmpfs
// of the namespace. A resolver `ip netns exec` put over /etc/resolv.conf stays in place; otherwise the
// overlay's copy is the namespace's own. Only /var/run/wireguard (wireguard-go's folder, on a tmpfs)
// is created on the machine when missing.
inline constexpr const char* kPrivateSystemFolders = R"(t=$(mktemp -d /tmp/hv-e2e-ns-XXXXXX)
mount -t tmpfs -o mode=0700 hv-e2e "$t"
mkdir "$t/etc" "$t/etc.work" "$t/lib" "$t/lib.work"
carried=
if mountpoint -q /etc/resolv.conf; then
  touch "$t/resolv.conf"
  mount --bind /etc/resolv.conf "$t/resolv.conf"
  carried=yes
fi
mount -t overlay hv-e2e -o "lowerdir=/etc,upperdir=$t/etc,workdir=$t/etc.work" /etc
mount -t overlay hv-e2e -o "lowerdir=/var/lib,upperdir=$t/lib,workdir=$t/lib.work" /var/lib
if [ -n "$carried" ]; then mount --bind "$t/resolv.conf" /etc/resolv.conf; fi
umount -l "$t"
rmdir "$t"
mkdir -p /etc/halvern /var/lib/halvern
mount -t tmpfs -o mode=0755 hv-e2e /etc/halvern
mount -t tmpfs -o mode=0755 hv-e2e /var/lib/halvern
mkdir -p /var/run/wireguard
mount -t tmpfs -o mode=0755 hv-e2e /var/run/wireguard
)";

// Runs a system tool with a clean environment and a bounded time.
HVShellOptions systemOptions(std::optional<std::string> input = std::nullopt);
HVShellResult sys(const std::vector<std::string>& argv, std::optional<std::string> input = std::nullopt);
using testing::readFile;

// A process that holds a network namespace plus a private mount namespace prepared by a script.
// It lives until its standard input closes, so it also goes away when the test process dies.
class NamespaceKeeper {
public:
    NamespaceKeeper() = default;
    NamespaceKeeper(const NamespaceKeeper&) = delete;
    NamespaceKeeper& operator=(const NamespaceKeeper&) = delete;
    ~NamespaceKeeper() { stop(); }

    bool start(const std::string& netns, const std::string& script, std::string& failure);
    void stop();
    pid_t pid() const { return pid_; }
    // A path as the kept namespaces see it.
    std::filesystem::path inside(const std::filesystem::path& path) const;
    // Runs a program inside the kept namespaces (through nsenter).
    HVShellResult run(const std::vector<std::string>& argv, HVShellOptions options = systemOptions()) const;

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Everything of the tunnel hv0 a user could notice in the keeper's namespaces: the interface, its
// policy rules and firewall, the run folder, the owner record, the configuration and the resolver.
std::string tunnelState(const NamespaceKeeper& keeper, const std::filesystem::path& resolvConf);

// A WireGuard server (wireguard-go, 10.77.0.1) in one network namespace and a client namespace
// joined to it by a veth pair (192.0.2.1 <-> 192.0.2.2). The client's private mount namespace has
// kPrivateSystemFolders and `resolvConf()` as /etc/resolv.conf, so the machine's own files are never
// touched. Names are unique per run.
class HelperTunnelPair {
public:
    static constexpr const char* kOriginalResolver =
        "# the namespace's own resolver\nnameserver 192.0.2.53\noptions edns0\n";

    HelperTunnelPair() = default;
    HelperTunnelPair(const HelperTunnelPair&) = delete;
    HelperTunnelPair& operator=(const HelperTunnelPair&) = delete;
    ~HelperTunnelPair() { stop(); }

    // Why the machine cannot run this (not root, no ip netns, no tun, no wireguard-go), or nothing.
    static std::optional<std::string> unavailable();

    bool start(std::string& failure);
    // Kills what runs in the namespaces, removes them and the temporary folder. Safe to call twice.
    void stop();

    const NamespaceKeeper& client() const { return client_; }
    const NamespaceKeeper& server() const { return server_; }
    std::filesystem::path folder() const { return dir_; }
    std::filesystem::path resolvConf() const { return dir_ / "resolv.conf"; }
    const std::string& clientPrivateKey() const { return clientPrivate_; }

    // The configuration text the application would render for this server.
    std::string clientConfig() const;
    // HalvernHelper of the build tree, run in the client's namespaces with HOME in the folder.
    HVShellResult helper(const std::vector<std::string>& words,
                         std::optional<std::string> input = std::nullopt) const;
    std::vector<std::string> helperCommand(const std::vector<std::string>& words) const;

private:
    std::string serverNs_, clientNs_;
    std::string serverPrivate_, serverPublic_, clientPrivate_, clientPublic_;
    std::filesystem::path dir_;
    NamespaceKeeper server_, client_;
};

} // namespace hv::e2e
