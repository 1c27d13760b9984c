#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// The machine's Wi-Fi scan: one interface, chosen once. The Linux backend asks NetworkManager over
// D-Bus; there is no scanner without NetworkManager or without a Wi-Fi device.
class WifiScanner {
public:
    struct Network {
        std::optional<std::string> ssid; // absent when the network reports no name
        bool operator==(const Network&) const = default;
    };
    struct ScanResult {
        std::optional<std::vector<Network>> networks; // absent when the scan failed
        std::string error;                            // why it failed
    };

    virtual ~WifiScanner() = default;
    // The interface's name (e.g. "wlan0"); empty when it reports none.
    virtual std::string interfaceName() const = 0;
    // One scan for networks of any name. Blocking; may be called from any thread, also twice at once.
    virtual ScanResult scan() = 0;

    // The default Wi-Fi interface of the system, or nothing.
    static std::unique_ptr<WifiScanner> systemDefault();
};

} // namespace hv
