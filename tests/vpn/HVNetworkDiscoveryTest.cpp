/*
 * Tests HVNetworkDiscovery against a fake Wi-Fi scanner that answers from a queue of scripted
 * results. Creation is refused without a scanner or with an unnamed interface. Each scan reaches
 * the completion as a list of optional SSIDs, and a failed scan reaches it as an empty list while
 * networks() keeps the last good scan. Held scans released together are delivered one at a time,
 * and a discovery destroyed before its scan ends delivers nothing.
 */
#include "vpn/HVNetworkDiscovery.h"

#include "platform/WifiScannerFake.h"

#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace hv {
namespace {

using Ssids = std::vector<std::optional<std::string>>;
using Network = WifiScanner::Network;

// Records each SSID list delivered to the completion, and notes whether two calls were ever inside
// the handler at once.
struct Recorder {
    std::mutex mutex;
    std::vector<Ssids> results;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    // The lambda captures this, so the Recorder must outlive every discovery that holds the
    // handler.
    HVNetworkDiscovery::Completion handler() {
        return [this](const Ssids& ssids) {
            // fetch_add returns the previous count, so a nonzero value means another call has not
            // yet left. Once set, overlapped stays true.
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            {
                std::lock_guard lock(mutex);
                results.push_back(ssids);
            }
            inside.fetch_sub(1);
        };
    }
};

TEST(NetworkDiscovery, NoScannerWithoutANamedWifiInterface) {
    Recorder recorder;
    EXPECT_EQ(HVNetworkDiscovery::create(nullptr, recorder.handler()), nullptr);
    auto unnamed = std::make_shared<WifiScannerFake>("");
    // A result is ready, so a null return here can only come from the empty interface name.
    unnamed->script({std::vector<Network>{{"home"}}, {}});
    EXPECT_EQ(HVNetworkDiscovery::create(unnamed, recorder.handler()), nullptr);
    EXPECT_TRUE(recorder.results.empty());
}

TEST(NetworkDiscovery, ReportsEveryNetworkAndKeepsTheLastGoodScanOnFailure) {
    auto scanner = std::make_shared<WifiScannerFake>("wlp2s0");
    // Two networks with one name, and one without a name (absent, not "").
    const std::vector<Network> found{{"home"}, {"home"}, {std::nullopt}, {"cafe"}};
    // The first scripted answer goes to the scan that create starts by itself, and the failure
    // answers the later findNetworks call.
    scanner->script({found, {}});
    scanner->script({std::nullopt, "scan rejected: busy"});
    Recorder recorder;
    auto discovery = HVNetworkDiscovery::create(scanner, recorder.handler());
    ASSERT_NE(discovery, nullptr);
    EXPECT_EQ(discovery->interfacesNames(), std::vector<std::string>{"wlp2s0"});
    discovery->waitForScans();
    discovery->findNetworks();
    discovery->waitForScans();
    ASSERT_EQ(recorder.results.size(), 2u);
    EXPECT_EQ(recorder.results[0], (Ssids{"home", "home", std::nullopt, "cafe"}));
    // The failed scan is delivered as an empty list rather than skipped, which is why there are
    // two results.
    EXPECT_TRUE(recorder.results[1].empty());
    // Duplicates and the nameless network are kept exactly as scanned.
    EXPECT_EQ(discovery->networks(), found);
}

TEST(NetworkDiscovery, OverlappingScansAreDeliveredOneAtATime) {
    auto scanner = std::make_shared<WifiScannerFake>();
    scanner->holdScans(true);
    for (int i = 0; i < 8; ++i) {
        scanner->script({std::vector<Network>{{"net" + std::to_string(i)}}, {}});
    }
    Recorder recorder;
    auto discovery = HVNetworkDiscovery::create(scanner, recorder.handler());
    // Starts at 1 because create already started one scan, making eight in all: one per scripted
    // answer and per release.
    for (int i = 1; i < 8; ++i) {
        discovery->findNetworks();
    }
    for (int i = 0; i < 8; ++i) {
        scanner->release();
    }
    discovery->waitForScans();
    EXPECT_EQ(recorder.results.size(), 8u);
    EXPECT_FALSE(recorder.overlapped);
    ASSERT_EQ(discovery->networks().size(), 1u);
    // The kept networks are those of the last result delivered.
    EXPECT_EQ(discovery->networks()[0].ssid, recorder.results.back()[0]);
}

TEST(NetworkDiscovery, NothingReachesTheOwnerAfterItIsGone) {
    auto scanner = std::make_shared<WifiScannerFake>();
    scanner->holdScans(true);
    scanner->script({std::vector<Network>{{"home"}}, {}});
    Recorder recorder;
    auto discovery = HVNetworkDiscovery::create(scanner, recorder.handler());
    discovery.reset();
    scanner->release();
    // Waits until all pool work has finished, so a late delivery would already be recorded before
    // the check.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(recorder.results.empty());
}

} // namespace
} // namespace hv
