#include "common/HVError.h"

#include "common/BundleInfo.h"

namespace hv {

HVError HVError::create(std::int64_t code, std::string description, std::string reason,
                        std::string suggestion, const HVError* /*underlying*/) {
    return HVError{kAppDomain,  code, std::move(description), std::move(reason), std::move(suggestion),
                   std::nullopt};
}

HVError HVError::createForTool(std::int64_t code, std::string description, std::string reason,
                               std::string suggestion, const HVError* underlying) {
    const std::string& id = BundleInfo::main().identifier;
    return HVError{id.empty() ? std::string(kToolFallbackDomain) : id,
                   code,
                   std::move(description),
                   std::move(reason),
                   std::move(suggestion),
                   underlying ? underlying->localizedDescription() : std::string()};
}

HVError HVError::fromText(std::string text) {
    HVError e;
    e.description = std::move(text);
    return e;
}

} // namespace hv
