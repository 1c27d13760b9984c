#include "platform/NetworkServices.h"

#include "common/IpLiteral.h"
#include "platform/NetworkServicesNetworkManager.h"
#include "platform/NetworkServicesSysfs.h"

namespace hv {

std::unique_ptr<NetworkServices> NetworkServices::systemDefault(CommandRunner runner) {
    if (NetworkServicesNetworkManager::isRunning()) {
        return std::make_unique<NetworkServicesNetworkManager>();
    }
    return std::make_unique<NetworkServicesSysfs>("/", std::move(runner));
}

std::string NetworkServices::manualV6Error(const std::string& address, int prefixLength,
                                           const std::string& router, bool addressRequired) {
    if ((addressRequired || !address.empty()) && !isIPv6Literal(address)) {
        return "not an IPv6 address: " + address;
    }
    if (prefixLength < 0 || prefixLength > 128) {
        return "not an IPv6 prefix length: " + std::to_string(prefixLength);
    }
    if (!router.empty() && !isIPv6Literal(router)) {
        return "not an IPv6 router address: " + router;
    }
    return {};
}

} // namespace hv
