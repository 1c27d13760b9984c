#pragma once

#include "platform/WifiScanner.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// Scans for the Wi-Fi networks around the machine and hands their names to its owner (the
// auto-connect page offers them for its ignore list). Scans run on the global thread pool; the
// handler is called there, one result at a time, in the order the scans finish: the owner moves to
// the main thread itself. A scanner without a named Wi-Fi interface is not made.
class HVNetworkDiscovery {
public:
    // One entry per network of the scan, absent where a network reports no name.
    using Completion = std::function<void(const std::vector<std::optional<std::string>>& ssids)>;

    // Starts the first scan at once. Nothing (and no handler call, ever) without a scanner or when
    // its interface reports no name.
    static std::unique_ptr<HVNetworkDiscovery> create(std::shared_ptr<WifiScanner> scanner,
                                                      Completion completion);
    // Scans under way finish, but their results reach no one. Not to be destroyed from its handler.
    ~HVNetworkDiscovery();
    HVNetworkDiscovery(const HVNetworkDiscovery&) = delete;
    HVNetworkDiscovery& operator=(const HVNetworkDiscovery&) = delete;

    // Starts one scan and returns at once; scans may overlap.
    void findNetworks();

    const std::vector<std::string>& interfacesNames() const { return interfacesNames_; }
    // The networks of the last successful scan.
    std::vector<WifiScanner::Network> networks() const;
    // Blocks until no scan is under way (tests, shutdown).
    void waitForScans() const;

private:
    struct State {
        std::shared_ptr<WifiScanner> scanner;
        mutable std::mutex mutex;
        mutable std::condition_variable idle;
        std::vector<WifiScanner::Network> networks;
        Completion completion;
        int running = 0;
        std::mutex delivery; // one handler call at a time
    };
    HVNetworkDiscovery(std::shared_ptr<WifiScanner> scanner, Completion completion);

    std::vector<std::string> interfacesNames_;
    std::shared_ptr<State> state_;
};

} // namespace hv
