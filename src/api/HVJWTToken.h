#pragma once
// The device-audience value sent as "JWT-AUD": always a SHA-256 hex digest, never the text itself.

#include "common/SettingsStore.h"

#include <string>

namespace hv {

class HVJWTToken {
public:
    // A text whose digest is sent instead of the device identifier's.
    static HVJWTToken custom(std::string text) { return HVJWTToken(true, std::move(text)); }
    // The digest of HVDeviceInfo::uniqueIdentifier (made and stored on first use).
    static HVJWTToken defaultToken() { return HVJWTToken(false, {}); }

    bool isCustom() const { return custom_; }
    const std::string& customText() const { return text_; }

    // 64 lower-case hex characters; computed anew on every call.
    std::string token(SettingsStore& settings = SettingsStore::standard()) const;

    bool operator==(const HVJWTToken&) const = default;

private:
    HVJWTToken(bool custom, std::string text) : custom_(custom), text_(std::move(text)) {}
    bool custom_;
    std::string text_;
};

} // namespace hv
