#include "common/HVAppIdentity.h"
#include "common/HVError.h"

namespace hv {

// Apart from HVError.cpp: only programs that use it need a generated BundleInfo.
HVError HVError::createForTool(std::int64_t code, std::string description, std::string reason,
                               std::string suggestion, const HVError* underlying) {
    std::string domain = AppIdentity::bundleIdentifier();
    return HVError{std::move(domain),      code,
                   std::move(description), std::move(reason),
                   std::move(suggestion),  underlying ? underlying->localizedDescription() : std::string()};
}

} // namespace hv
