#pragma once

#include "WireGuardControl.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace hv::service {

struct WireGuardServer {
    std::string interface; // WireGuard interface of this server in the server namespace
    int listenPort = 0;    // the port the interface listens on (every UDP port of the endpoint leads there)
};

// The VPN servers' keys and tunnel networks, the tunnel address each user was given on each, and,
// in WireGuard mode, the peers on the servers' interfaces that go with them.
class WireGuardServers {
public:
    // From the seed's servers; throws SeedError for a bad key or network, or a WireGuard interface
    // given for no server.
    WireGuardServers(const nlohmann::json& seedServers, std::map<std::string, WireGuardServer> interfaces);

    bool running() const { return !interfaces_.empty(); }
    // Gives each interface its server's private key and port.
    void configure();

    std::string publicKey(const std::string& serverId) const;
    // Whether the address is within the server's tunnel network.
    bool carries(const std::string& serverId, uint32_t address) const;

    struct Access {
        std::string tunnelAddress; // without prefix length
        std::string serverPublicKey;
    };
    struct Refusal {
        std::string message;
        std::optional<std::string> errorType;
    };
    // The user's tunnel address on the server (the same one every time), with `publicKey` as the
    // peer that may use it.
    std::variant<Access, Refusal> grant(const std::string& userId, const std::string& serverId,
                                        const std::string& publicKey);
    // A dead server keeps no peers; nothing when there is no such server.
    std::optional<bool> setDead(const std::string& serverId, bool dead);
    nlohmann::json grants() const;

private:
    struct ServerKeys {
        std::string privateKey, publicKey; // base64
        uint32_t network = 0;              // tunnel network (host order), gateway = network + 1
        int prefix = 24;
        uint32_t nextHost = 2;
        bool dead = false;
    };
    struct Grant {
        uint32_t host = 0; // host part of the tunnel address within the server's network
        std::string publicKey;
    };

    static std::string tunnelAddress(const ServerKeys& keys, uint32_t host);
    // The reason when the interface refused the peer.
    std::string registerPeer(const std::string& serverId, const std::string& oldKey,
                             const std::string& newKey, const std::string& address);

    const std::map<std::string, WireGuardServer> interfaces_; // by server id
    const WireGuardControl control_;
    mutable std::mutex mutex_;
    std::map<std::string, ServerKeys> keys_;
    std::map<std::pair<std::string, std::string>, Grant> grants_; // (user id, server id)
};

} // namespace hv::service
