#pragma once

#include "platform/NetworkServices.h"

namespace hv {

// For tests: the services are whatever the test puts in; changes are recorded, not made.
class NetworkServicesFake final : public NetworkServices {
public:
    std::optional<std::vector<NetworkService>> list = std::vector<NetworkService>{};
    // Every change asked for, as "automatic <name>", "linklocal <name>",
    // "manual <name> <address> <prefix> <router>".
    std::vector<std::string> changes;
    std::string failure; // returned by every change when not empty

    std::optional<std::vector<NetworkService>> services() override { return list; }
    std::string setV6Automatic(const std::string& name) override {
        changes.push_back("automatic " + name);
        return failure;
    }
    std::string setV6LinkLocal(const std::string& name) override {
        changes.push_back("linklocal " + name);
        return failure;
    }
    std::string setV6Manual(const std::string& name, const std::string& address, int prefixLength,
                            const std::string& router) override {
        changes.push_back("manual " + name + " " + address + " " + std::to_string(prefixLength) + " " +
                          router);
        return failure;
    }
};

} // namespace hv
