/*
 * Builds HVError values for the application and from plain text.
 */
#include "common/HVError.h"

namespace hv {

// underlying is never read, so underlyingDescription always stays empty here.
HVError HVError::create(std::int64_t code, std::string description, std::string reason,
                        std::string suggestion, const HVError* /*underlying*/) {
    return HVError{kAppDomain,  code, std::move(description), std::move(reason), std::move(suggestion),
                   std::nullopt};
}

HVError HVError::fromText(std::string text) {
    HVError e;
    e.description = std::move(text);
    return e;
}

} // namespace hv
