// CPU while connected through a real WireGuard tunnel, the 3 s IP watchdog included: the
// application's coordinator and VPN core (the connect driver, which has no window, as with the
// window hidden) inside the client namespace against halvern-service in WireGuard mode, over a
// measured interval once the connection has settled. Root only (network namespaces); prints why it
// skipped otherwise. Run it under `flock /work/e2e.lock` beside other namespace tests. Goal: <= 1% of
// one core.
#include "ConnectDriverProcess.h"
#include "HelperTunnelPair.h"
#include "ServiceNetwork.h"

#include <cstdio>
#include <filesystem>
#include <thread>

using namespace hv::e2e;
using namespace std::chrono_literals;

namespace {
constexpr auto kSettle = 4s;
constexpr auto kInterval = 20s;
constexpr double kGoalCorePercent = 1;

std::optional<double> cpuMs(ConnectDriverProcess& driver) {
    driver.send("usage");
    const auto usage = driver.waitForEvent("usage", "", 10s);
    return usage ? std::optional((*usage)["cpuMs"].get<double>()) : std::nullopt;
}
} // namespace

int main() {
    if (auto why = wireguardUnavailable()) {
        std::printf("connected CPU benchmark skipped: %s\n", why->c_str());
        return 0;
    }
    ServiceNetwork net;
    NamespaceKeeper keeper;
    ConnectDriverProcess driver;
    std::string failure;
    if (!startSignedInDriver(net, keeper, driver, failure)) {
        std::fprintf(stderr, "cannot set up: %s\n", failure.c_str());
        return 1;
    }
    driver.send("choose DE");
    driver.send("connect");
    if (!driver.waitForEvent("status", "active", 120s)) {
        std::fprintf(stderr, "did not connect\n%s", driver.describeEvents().c_str());
        return 1;
    }
    std::this_thread::sleep_for(kSettle);
    const auto before = cpuMs(driver);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kInterval);
    const auto after = cpuMs(driver);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!before || !after) {
        std::fprintf(stderr, "no usage report\n%s", driver.describeEvents().c_str());
        return 1;
    }
    const double percent = 100.0 * (*after - *before) / wallMs;
    std::printf("connected through a real tunnel, no window: %.0f ms CPU over %.1f s = %.3f%% of one core; "
                "ratio to the %.0f%% goal %.2f\n",
                *after - *before, wallMs / 1000, percent, kGoalCorePercent, percent / kGoalCorePercent);
    driver.send("disconnect");
    driver.waitForEvent("disconnected", "", 60s);
    driver.send("quit");
    driver.stop();
    return 0;
}
