/*
 * Hashes either the custom text or the device's unique identifier with Sha256::hex.
 */
#include "api/HVJWTToken.h"

#include "api/HVDeviceInfo.h"
#include "common/Sha256.h"

namespace hv {

std::string HVJWTToken::token(SettingsStore& settings) const {
    return Sha256::hex(custom_ ? text_ : HVDeviceInfo::uniqueIdentifier(settings));
}

} // namespace hv
