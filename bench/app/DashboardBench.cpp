// The real application signed in, at its dashboard, against halvern-service on loopback (the user's
// token, WireGuard keys and notification answer stored as an earlier run leaves them):
//  1. resident memory at the dashboard: goal <= 80 MiB, and against the minimal Qt Widgets program;
//  2. CPU while the dashboard is shown, once its animations have settled, and while the window is
//     hidden, each over a measured interval: goal <= 1% of one core. Not connected: the IP watchdog
//     runs only while connected (see hv_app_tunnel_cpu_bench for that).
#include "AppProcess.h"
#include "ServiceFixture.h"
#include "SignedInHome.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace hv::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kSettle = 3s;
constexpr auto kInterval = 15s;
constexpr double kGoalMiB = 80;
constexpr double kGoalCorePercent = 1;

// CPU the process used over `interval`, and that as a percentage of one core. /proc counts in clock
// ticks (10 ms), so one tick over 15 s is 0.067%.
struct CpuUse {
    double ms = 0;
    double percent = 0;
};
CpuUse cpuOver(const AppProcess& process, std::chrono::seconds interval) {
    const double cpuBefore = process.cpuMs();
    const long long before = monotonicNs();
    std::this_thread::sleep_for(interval);
    const double cpu = process.cpuMs() - cpuBefore;
    return {cpu, 100.0 * cpu / (double(monotonicNs() - before) / 1e6)};
}

} // namespace

int main() {
    char pattern[] = "/tmp/hv-dashboard-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder(pattern);
    int status = 1;
    {
        hv::testing::ServiceFixture service;
        std::string failure;

        AppProcess minimal;
        fs::create_directories(folder / "minimal");
        if (!minimal.start({MINIMAL_PROGRAM, folder / "minimal", {}, folder / "minimal.log"}, failure) ||
            !minimal.waitFor("window", "", 20s)) {
            std::fprintf(stderr, "the minimal program did not show its window %s\n", failure.c_str());
            return 1;
        }
        std::this_thread::sleep_for(kSettle);
        const long minimalKiB = minimal.residentKiB();
        minimal.stop();

        const fs::path home = folder / "home";
        fs::create_directories(home);
        prepareSignedInHome(home, service);
        AppProcess halvern;
        if (!halvern.start({HALVERN_PROGRAM, home, {"HVDashboardView"}, folder / "halvern.log"}, failure)) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            return 1;
        }
        const auto dashboard = halvern.waitFor("widget", "HVDashboardView", 30s);
        if (!dashboard) {
            std::fprintf(stderr, "no dashboard within 30 s; the application's output is in %s\n",
                         (folder / "halvern.log").c_str());
            return 1;
        }
        std::printf(
            "start to the signed-in dashboard painted: %.0f ms (the service answered servers %zu, profile "
            "%zu, currentIp %zu times)\n",
            double(*dashboard - halvern.startedNs()) / 1e6, service.requests("servers").size(),
            service.requests("profile").size(), service.requests("currentIp").size());
        std::this_thread::sleep_for(kSettle);
        const long halvernKiB = halvern.residentKiB();
        const long halvernAnonKiB = halvern.residentKiB("RssAnon");
        std::printf(
            "resident memory at the dashboard: %.1f MiB (%.1f MiB of it anonymous), goal <= %.0f MiB: "
            "ratio %.2f\n",
            halvernKiB / 1024.0, halvernAnonKiB / 1024.0, kGoalMiB, halvernKiB / 1024.0 / kGoalMiB);
        std::printf("minimal Qt Widgets program with one window: %.1f MiB; ratio Halvern / minimal %.2f\n",
                    minimalKiB / 1024.0, double(halvernKiB) / double(minimalKiB));

        const CpuUse shown = cpuOver(halvern, kInterval);
        if (!halvern.command("hide")) {
            std::fprintf(stderr, "the window could not be hidden\n");
            return 1;
        }
        std::this_thread::sleep_for(1s);
        const CpuUse hidden = cpuOver(halvern, kInterval);
        const long hiddenKiB = halvern.residentKiB();
        for (const auto& [what, use] :
             {std::pair{"dashboard shown and settled", shown}, std::pair{"window hidden", hidden}})
            std::printf("CPU, %s: %.0f ms over %lld s = %.3f%% of one core; ratio to the %.0f%% goal %.2f\n",
                        what, use.ms, static_cast<long long>(kInterval.count()), use.percent,
                        kGoalCorePercent, use.percent / kGoalCorePercent);
        std::printf("resident memory after the hidden interval: %.1f MiB\n", hiddenKiB / 1024.0);
        halvern.stop();
        status = 0;
    }
    fs::remove_all(folder);
    return status;
}
