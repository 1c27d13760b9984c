// Memory over many connect/disconnect cycles: the coordinator the application builds, on fakes (the
// manual clock, a HalvernHelper that answers at once with a fresh handshake), against
// halvern-service on loopback for the server list and tunnel details, with the signed-in dashboard
// shown offscreen so that its views and animations follow every status. After a warm-up, memory
// is read before and after the measured cycles. Goal: no growth.
//
// Qt keeps idle HTTPS connections (with their TLS sessions and certificates) for 120 s after their
// last request, so a run shorter than that sees them pile up; they all go once idle. Each reading is
// therefore taken twice: as it is, and after the coordinator's connection cache has been cleared.
#include "AppTestWorld.h"
#include "platform/LoginItemXdg.h"
#include "ui/dashboard/HVDashboardViewController.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <cstdio>
#include <fstream>
#include <malloc.h>

using hv::HVAuthenticationViewState;
using hv::TunnelStatus;
using hv::testing::AppTestWorld;
using namespace std::chrono_literals;

namespace {

constexpr int kWarmUp = 20;
constexpr int kCycles = 200;

long currentResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Answers every pending HalvernHelper call as a working helper would, with a handshake made now.
void answerHelper(AppTestWorld& world) {
    world.scheduler->runDue();
    while (world.helper && !world.helper->calls.empty()) {
        const std::string task = world.helper->calls.front().words.front();
        if (task == "statistics") {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                world.scheduler->clock().now().time_since_epoch());
            world.helper->answer("{\"handshake_timestamp\": " + std::to_string(now.count()) +
                                 ", \"rx_bytes\": 1, \"tx_bytes\": 1}\n");
        } else {
            world.helper->answer("");
        }
    }
}

// Toggles and drives the attempt (or the teardown) until the tunnel reaches `wanted`.
bool toggleUntil(AppTestWorld& world, TunnelStatus wanted) {
    world.app->toggleVPN();
    const bool reached = hv::testing::spinUntil(
        [&] {
            answerHelper(world);
            // The clock moves only while the validator waits for its next look at the handshake, so
            // the stored key stays young over all the cycles.
            if (world.status() == TunnelStatus::activating &&
                world.app->connection().tunnelConnectionStage.get() == hv::TunnelConnectionStage::validating)
                world.scheduler->advance(1s);
            return world.status() == wanted;
        },
        30s);
    if (!reached) {
        std::fprintf(stderr, "waiting for %s: the tunnel is %s, stage %s; alerts:\n",
                     std::string(hv::toString(wanted)).c_str(),
                     std::string(hv::toString(world.status())).c_str(),
                     std::string(hv::toString(world.app->connection().tunnelConnectionStage.get())).c_str());
        for (const auto& alert : world.display.shown)
            std::fprintf(stderr, "  %s: %s\n", alert.request.title.c_str(), alert.request.message.c_str());
    }
    return reached;
}

bool cycle(AppTestWorld& world) {
    const bool ok = toggleUntil(world, TunnelStatus::active) && toggleUntil(world, TunnelStatus::inactive);
    // What was left to be deleted later goes now, as the application's event loop would do on its
    // next turn: spinning the loop by hand from main() never reaches that point by itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ok;
}

struct Memory {
    long residentKiB = 0;
    double heapKiB = 0;
    static Memory now() { return {currentResidentKiB(), double(mallinfo2().uordblks) / 1024.0}; }
};

// Memory as it is, then with the idle HTTPS connections closed.
std::pair<Memory, Memory> readMemory(AppTestWorld& world) {
    const Memory raw = Memory::now();
    for (auto* network : world.app->datalayer().apiController().findChildren<QNetworkAccessManager*>())
        network->clearConnectionCache();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return {raw, Memory::now()};
}

void printGrowth(const char* label, const Memory& before, const Memory& halfway, const Memory& after) {
    std::printf("  %s:\n", label);
    std::printf(
        "    resident: %.1f, %.1f halfway, %.1f MiB after: %+.1f KiB per cycle; ratio after/before %.3f\n",
        before.residentKiB / 1024.0, halfway.residentKiB / 1024.0, after.residentKiB / 1024.0,
        double(after.residentKiB - before.residentKiB) / kCycles,
        double(after.residentKiB) / double(before.residentKiB));
    std::printf(
        "    heap in use: %.2f, %.2f halfway, %.2f MiB after: %+.2f KiB per cycle; ratio after/before "
        "%.3f (goal 1.00: no growth)\n",
        before.heapKiB / 1024.0, halfway.heapKiB / 1024.0, after.heapKiB / 1024.0,
        (after.heapKiB - before.heapKiB) / kCycles, after.heapKiB / before.heapKiB);
}

// Warm-up cycles, then the measured ones; prints the growth.
bool measure(AppTestWorld& world, const char* what) {
    for (int i = 0; i < kWarmUp; ++i) {
        if (!cycle(world)) {
            std::fprintf(stderr, "%s: warm-up cycle %d did not connect and disconnect\n", what, i + 1);
            return false;
        }
    }
    const auto before = readMemory(world);
    std::pair<Memory, Memory> halfway;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles; ++i) {
        if (!cycle(world)) {
            std::fprintf(stderr, "%s: cycle %d did not connect and disconnect\n", what, i + 1);
            return false;
        }
        if (i + 1 == kCycles / 2)
            halfway = readMemory(world);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto after = readMemory(world);
    std::printf("%s: %d connect/disconnect cycles (after %d to warm up) in %.1f s\n", what, kCycles, kWarmUp,
                seconds);
    printGrowth("as it is (idle HTTPS connections kept)", before.first, halfway.first, after.first);
    printGrowth("idle HTTPS connections closed", before.second, halfway.second, after.second);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Whatever the coordinator writes of its own (logs) stays out of the user's home.
    TempDir home;
    qputenv("HOME", home.path.c_str());
    QApplication application(argc, argv);
    hv::testing::ServiceFixture service;
    TempDir dir;
    AppTestWorld world(AppTestWorld::Options().against(&service).signedIn("ada@example.org"));
    world.start();
    if (!world.waitForState(HVAuthenticationViewState::app)) {
        std::fprintf(stderr, "the coordinator did not sign in\n");
        return 1;
    }
    world.app->vpnManager().setConfig(hv::HVVPNManagerConfig("DE", "Germany", std::nullopt, false));
    hv::ui::HVDashboardServices services;
    services.loginItem =
        std::make_shared<hv::LoginItemXdg>("/opt/halvern/bin/Halvern", dir.path / "autostart");
    services.wifiScanner = [] { return std::shared_ptr<hv::WifiScanner>(); };
    services.openUrl = [](const QUrl&) {};
    // First the coordinator alone, then with the dashboard shown: what grows, and on which side.
    bool ok = measure(world, "coordinator alone");
    hv::ui::HVDashboardViewController dashboard(*world.app, services);
    dashboard.resize(1100, 708);
    dashboard.show();
    ok = ok && measure(world, "coordinator with the dashboard shown");
    if (!ok)
        return 1;
    return 0;
}
