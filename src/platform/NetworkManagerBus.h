#pragma once

#include <QString>

// NetworkManager's names on the system bus, for the readers that ask it about Wi-Fi and connections.
namespace hv::networkmanager {

inline const QString service = QStringLiteral("org.freedesktop.NetworkManager");
// A device's DeviceType for a Wi-Fi device (NM_DEVICE_TYPE_WIFI).
constexpr unsigned deviceTypeWifi = 2;

} // namespace hv::networkmanager
