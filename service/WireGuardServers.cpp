/*
 * Holds each seeded server's WireGuard key pair and tunnel network, gives each (user, server) pair
 * a fixed host number within that network, and, when interfaces were given, mirrors those grants
 * as peers on the servers' interfaces through control_. The constructor checks the seed and fills
 * keys_; configure() then gives each interface its private key and port. grant(), setDead(),
 * grants() and the readers each take mutex_, so keys_ and grants_ change only under it.
 * registerPeer() and tunnelAddress() take no lock and rely on the caller.
 */
#include "WireGuardServers.h"

#include "Crypto.h"
#include "Seed.h"
#include "Support.h"

#include <iostream>

namespace hv::service {

using nlohmann::json;

WireGuardServers::WireGuardServers(const json& servers, std::map<std::string, WireGuardServer> interfaces)
    : interfaces_(std::move(interfaces)) {
    for (size_t i = 0; i < servers.size(); ++i) {
        const json& s = servers[i];
        ServerKeys k;
        // A supplied private key must yield a public key, or the seed is refused; without one a
        // fresh pair is made, so those keys differ on every start.
        if (s.contains("privateKey")) {
            auto pub = publicKeyFor(s["privateKey"]);
            if (!pub)
                throw SeedError("servers[" + std::to_string(i) + "].privateKey: not a WireGuard private key");
            k.privateKey = s["privateKey"];
            k.publicKey = *pub;
        } else {
            auto pair = generateKeyPair();
            k.privateKey = pair.privateKey;
            k.publicKey = pair.publicKey;
        }
        std::string net = s.value("tunnelNetwork", "10.100." + std::to_string(i + 1) + ".0/24");
        auto slash = net.find('/');
        auto base = parseIPv4(net.substr(0, slash));
        int prefix = slash == std::string::npos ? -1 : std::atoi(net.c_str() + slash + 1);
        if (!base || prefix < 8 || prefix > 30)
            throw SeedError("servers[" + std::to_string(i) + "].tunnelNetwork: expected a.b.c.d/8..30");
        uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
        k.network = *base & mask;
        k.prefix = prefix;
        k.dead = s.value("dead", false);
        // A later server with the same id replaces the earlier one's keys.
        keys_[s["id"]] = k;
    }
    // Every interface must belong to a seeded server, so the later keys_.at(id) calls on interface
    // ids cannot throw.
    for (const auto& [id, wg] : interfaces_)
        if (!keys_.count(id))
            throw SeedError("wireguard: no server with id " + id);
}

void WireGuardServers::configure() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, wg] : interfaces_) {
        const ServerKeys& keys = keys_.at(id);
        // The first refusal stops the loop, and the interface's name is added here because the
        // control's answer leaves it out.
        if (auto problem = control_.setPrivateKey(wg.interface, keys.privateKey, wg.listenPort);
            !problem.empty())
            throw std::runtime_error("setting " + wg.interface + ": " + problem);
    }
}

std::string WireGuardServers::publicKey(const std::string& serverId) const {
    std::lock_guard lock(mutex_);
    return keys_.at(serverId).publicKey;
}

bool WireGuardServers::carries(const std::string& serverId, uint32_t address) const {
    std::lock_guard lock(mutex_);
    const ServerKeys& k = keys_.at(serverId);
    // The prefix is kept within 8..30, so the shift stays in range. For a /24 the mask is
    // 255.255.255.0.
    uint32_t mask = ~uint32_t(0) << (32 - k.prefix);
    return (address & mask) == k.network;
}

std::string WireGuardServers::tunnelAddress(const ServerKeys& keys, uint32_t host) {
    return formatIPv4(keys.network + host);
}

std::variant<WireGuardServers::Access, WireGuardServers::Refusal>
WireGuardServers::grant(const std::string& userId, const std::string& serverId,
                        const std::string& publicKey) {
    std::lock_guard lock(mutex_);
    ServerKeys& keys = keys_.at(serverId);
    auto key = std::make_pair(userId, serverId);
    auto it = grants_.find(key);
    if (it == grants_.end()) {
        // Host numbers start at 2, because the gateway takes 1, and they stop before the broadcast
        // address. A /24 gives 254, so hosts 2..254 (.2 to .254) can be handed out.
        uint32_t hosts = (uint32_t(1) << (32 - keys.prefix)) - 2;
        if (keys.nextHost > hosts)
            return Refusal{"No tunnel addresses left on this server", "server_full"};
        // The host is reserved even if registration below fails, so a retry gets the same address.
        it = grants_.emplace(key, Grant{keys.nextHost++, {}}).first;
    }
    std::string address = tunnelAddress(keys, it->second.host);
    // The previous key is passed so that a changed key's old peer is taken off the interface.
    std::string problem = registerPeer(serverId, it->second.publicKey, publicKey, address);
    if (!problem.empty())
        return Refusal{"Peer registration failed: " + problem, std::nullopt};
    // The key is stored only after the interface took it, so the stored key always names the peer
    // that is actually there.
    it->second.publicKey = publicKey;
    return Access{address, keys.publicKey};
}

std::string WireGuardServers::registerPeer(const std::string& serverId, const std::string& oldKey,
                                           const std::string& newKey, const std::string& address) {
    auto wg = interfaces_.find(serverId);
    // Without an interface, or on a dead server, nothing is changed and success is answered, so
    // the grant is still recorded.
    if (wg == interfaces_.end() || keys_.at(serverId).dead)
        return {};
    const std::string& ifname = wg->second.interface;
    // The result of removing the old peer is ignored; only the new peer's refusal counts.
    if (!oldKey.empty() && oldKey != newKey)
        control_.removePeer(ifname, oldKey);
    std::string problem = control_.setPeer(ifname, newKey, address + "/32");
    if (!problem.empty())
        std::cerr << "[service] setting a peer on " << ifname << " failed: " << problem << std::endl;
    return problem;
}

std::optional<bool> WireGuardServers::setDead(const std::string& serverId, bool dead) {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(serverId);
    if (found == keys_.end())
        return std::nullopt;
    ServerKeys& keys = found->second;
    // Setting the state it already has changes no peers.
    if (keys.dead == dead)
        return keys.dead;
    keys.dead = dead;
    auto wg = interfaces_.find(serverId);
    if (wg == interfaces_.end())
        return keys.dead;
    // A dead server drops every peer its grants put there, and a revived one gets them back at
    // their same addresses. Grants with no key yet are skipped, and refusals are ignored.
    for (const auto& [key, grant] : grants_) {
        if (key.second != serverId || grant.publicKey.empty())
            continue;
        if (dead)
            control_.removePeer(wg->second.interface, grant.publicKey);
        else
            control_.setPeer(wg->second.interface, grant.publicKey, tunnelAddress(keys, grant.host) + "/32");
    }
    return keys.dead;
}

json WireGuardServers::grants() const {
    std::lock_guard lock(mutex_);
    json out = json::array();
    for (const auto& [key, g] : grants_)
        out.push_back({{"userId", key.first},
                       {"serverId", key.second},
                       {"publicKey", g.publicKey},
                       {"tunnelIp", tunnelAddress(keys_.at(key.second), g.host) + "/32"}});
    return out;
}

} // namespace hv::service
