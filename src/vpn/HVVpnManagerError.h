#pragma once

#include "api/ApiError.h"
#include "common/HVError.h"

#include <string_view>

namespace hv {

// Why a connection failed, as the VPN core reports it; the code is the case's position.
enum class HVVpnManagerError : int {
    notInstalled = 0,       // kept for the numbering; never raised
    tunnelNotFound = 1,     // no candidate configuration for the chosen location
    configNotFound = 2,     // no location chosen yet
    noMoreTunnels = 3,      // no candidate at the current position
    cancelled = 4,          // the attempt left `activating`
    anotherUsersTunnel = 5, // another user's live tunnel carries the machine's traffic
};

inline constexpr const char* vpnManagerErrorDomain = "HVVpnManagerError";

constexpr std::string_view toString(HVVpnManagerError error) {
    switch (error) {
    case HVVpnManagerError::notInstalled:
        return "notInstalled";
    case HVVpnManagerError::tunnelNotFound:
        return "tunnelNotFound";
    case HVVpnManagerError::configNotFound:
        return "configNotFound";
    case HVVpnManagerError::noMoreTunnels:
        return "noMoreTunnels";
    case HVVpnManagerError::cancelled:
        return "cancelled";
    case HVVpnManagerError::anotherUsersTunnel:
        return "anotherUsersTunnel";
    }
    return "unknown";
}

// As an error value: domain "HVVpnManagerError", the case's code, its name as description.
inline HVError toError(HVVpnManagerError error) {
    HVError value;
    value.domain = vpnManagerErrorDomain;
    value.code = static_cast<int>(error);
    value.description = std::string(toString(error));
    return value;
}

inline ApiError toApiError(HVVpnManagerError error) {
    return ApiError::object(toError(error));
}

// A one-entry error list holding the case.
inline ApiErrors errorsOf(HVVpnManagerError error) {
    return {toApiError(error)};
}

// Whether an error list entry is this case.
inline bool isError(const ApiError& entry, HVVpnManagerError error) {
    const HVError* object = entry.errorObject();
    return object && object->domain == vpnManagerErrorDomain && object->code == static_cast<int>(error);
}

} // namespace hv
