#pragma once

#include <memory>
#include <optional>
#include <string>

namespace hv {

// The name (SSID) of the Wi-Fi network the machine is joined to. The Linux backend asks
// NetworkManager for the active access point of its first Wi-Fi device.
class WifiNetworkName {
public:
    virtual ~WifiNetworkName() = default;
    // Nothing when there is no Wi-Fi device, no network joined or the network reports no name.
    virtual std::optional<std::string> currentSsid() const = 0;

    static std::unique_ptr<WifiNetworkName> system();
};

// For tests.
class WifiNetworkNameFake final : public WifiNetworkName {
public:
    std::optional<std::string> currentSsid() const override { return ssid; }
    std::optional<std::string> ssid;
};

} // namespace hv
