#pragma once

#include "platform/WifiScanner.h"

#include <QString>
#include <memory>

namespace hv {

// Wi-Fi scans through NetworkManager on the system bus: RequestScan on the wireless device, then its
// access points once the device reports a newer scan (bounded wait), their SSIDs as raw bytes.
class WifiScannerNetworkManager final : public WifiScanner {
public:
    // The first Wi-Fi device NetworkManager knows, or nothing (no bus, no NetworkManager, no device).
    static std::unique_ptr<WifiScannerNetworkManager> firstWifiDevice();

    WifiScannerNetworkManager(QString devicePath, std::string interfaceName);
    std::string interfaceName() const override { return interfaceName_; }
    ScanResult scan() override;

private:
    QString devicePath_;
    std::string interfaceName_;
};

} // namespace hv
