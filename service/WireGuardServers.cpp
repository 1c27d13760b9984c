#include "WireGuardServers.h"

#include "Command.h"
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
        keys_[s["id"]] = k;
    }
    for (const auto& [id, wg] : interfaces_)
        if (!keys_.count(id))
            throw SeedError("wireguard: no server with id " + id);
}

void WireGuardServers::configure() {
    std::lock_guard lock(mutex_);
    for (const auto& [id, wg] : interfaces_) {
        const ServerKeys& keys = keys_.at(id);
        auto r = runCommand({"wg", "set", wg.interface, "private-key", "/dev/stdin", "listen-port",
                             std::to_string(wg.listenPort)},
                            keys.privateKey + "\n");
        if (r.status != 0)
            throw std::runtime_error("wg set " + wg.interface + ": " + r.output);
    }
}

std::string WireGuardServers::publicKey(const std::string& serverId) const {
    std::lock_guard lock(mutex_);
    return keys_.at(serverId).publicKey;
}

bool WireGuardServers::carries(const std::string& serverId, uint32_t address) const {
    std::lock_guard lock(mutex_);
    const ServerKeys& k = keys_.at(serverId);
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
        uint32_t hosts = (uint32_t(1) << (32 - keys.prefix)) - 2;
        if (keys.nextHost > hosts)
            return Refusal{"No tunnel addresses left on this server", "server_full"};
        it = grants_.emplace(key, Grant{keys.nextHost++, {}}).first;
    }
    std::string address = tunnelAddress(keys, it->second.host);
    std::string problem = registerPeer(serverId, it->second.publicKey, publicKey, address);
    if (!problem.empty())
        return Refusal{"Peer registration failed: " + problem, std::nullopt};
    it->second.publicKey = publicKey;
    return Access{address, keys.publicKey};
}

std::string WireGuardServers::registerPeer(const std::string& serverId, const std::string& oldKey,
                                           const std::string& newKey, const std::string& address) {
    auto wg = interfaces_.find(serverId);
    if (wg == interfaces_.end() || keys_.at(serverId).dead)
        return {};
    const std::string& ifname = wg->second.interface;
    if (!oldKey.empty() && oldKey != newKey)
        runCommand({"wg", "set", ifname, "peer", oldKey, "remove"});
    auto r = runCommand({"wg", "set", ifname, "peer", newKey, "allowed-ips", address + "/32"});
    if (r.status != 0) {
        std::cerr << "[service] wg set " << ifname << " failed: " << r.output << std::endl;
        return r.output.empty() ? "wg failed" : r.output;
    }
    return {};
}

std::optional<bool> WireGuardServers::setDead(const std::string& serverId, bool dead) {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(serverId);
    if (found == keys_.end())
        return std::nullopt;
    ServerKeys& keys = found->second;
    if (keys.dead == dead)
        return keys.dead;
    keys.dead = dead;
    auto wg = interfaces_.find(serverId);
    if (wg == interfaces_.end())
        return keys.dead;
    for (const auto& [key, grant] : grants_) {
        if (key.second != serverId || grant.publicKey.empty())
            continue;
        if (dead)
            runCommand({"wg", "set", wg->second.interface, "peer", grant.publicKey, "remove"});
        else
            runCommand({"wg", "set", wg->second.interface, "peer", grant.publicKey, "allowed-ips",
                        tunnelAddress(keys, grant.host) + "/32"});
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
