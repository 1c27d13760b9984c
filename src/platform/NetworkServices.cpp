#include "platform/NetworkServices.h"

#include "platform/NetworkServicesNetworkManager.h"
#include "platform/NetworkServicesSysfs.h"

namespace hv {

std::unique_ptr<NetworkServices> NetworkServices::systemDefault(CommandRunner runner) {
    if (NetworkServicesNetworkManager::isRunning()) {
        return std::make_unique<NetworkServicesNetworkManager>();
    }
    return std::make_unique<NetworkServicesSysfs>("/", std::move(runner));
}

} // namespace hv
