#pragma once

#include <filesystem>
#include <string>

namespace hv::service {

// Changes a WireGuard interface run by wireguard-go through its control socket
// (<folder>/<interface>.sock), in the text protocol `wg set` speaks there, without starting a program
// for each change. Keys are given in base64 as everywhere else. Each change answers an empty text
// when it was made, else why not (without the interface's name).
class WireGuardControl {
public:
    explicit WireGuardControl(std::filesystem::path socketFolder = "/var/run/wireguard")
        : socketFolder_(std::move(socketFolder)) {}

    std::string setPrivateKey(const std::string& interface, const std::string& privateKey,
                              int listenPort) const;
    // The peer's allowed addresses become exactly `allowedIp`; a new peer is added.
    std::string setPeer(const std::string& interface, const std::string& publicKey,
                        const std::string& allowedIp) const;
    std::string removePeer(const std::string& interface, const std::string& publicKey) const;

private:
    std::string set(const std::string& interface, const std::string& settings) const;

    std::filesystem::path socketFolder_;
};

} // namespace hv::service
