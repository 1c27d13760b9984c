// Connect time in the end-to-end setting: from `connect` to `active` through the real pipeline (key
// check, server list, tunnel details, HalvernHelper down/up, validation, dnssetup) against
// halvern-service in WireGuard mode, minus the validator's first 5 s tick, over several runs. Prints
// the overhead against the 100 ms goal, HalvernHelper's down + up against its 60 ms, the programs a
// connect starts, and the peak memory of the process that ran the connects.
//
// `hv_connect_bench --build <build folder>` runs the connects with another build's driver and tools
// (say, one of the commit before a change): on a machine others load, two builds run alternately
// compare better than two figures taken apart.
#include "ConnectDriverProcess.h"
#include "HelperTunnelPair.h"
#include "ProgramStartCounter.h"
#include "ServiceNetwork.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <sys/resource.h>
#include <vector>

using namespace hv::e2e;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {
constexpr int kRuns = 5;
constexpr double kFirstTickMs = 5000;
constexpr double kGoalMs = 100;
constexpr double kHelperGoalMs = 60;
} // namespace

int main(int argc, char** argv) {
    std::filesystem::path otherBuild;
    if (argc == 3 && std::string(argv[1]) == "--build") {
        otherBuild = std::filesystem::absolute(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--build <build folder>]\n", argv[0]);
        return 2;
    }
    if (auto why = wireguardUnavailable()) {
        std::printf("connect benchmark skipped: %s\n", why->c_str());
        return 0;
    }
    ServiceNetwork net;
    NamespaceKeeper keeper;
    ConnectDriverProcess driver;
    if (!otherBuild.empty()) {
        driver.setProgram((otherBuild / "tests/hv_connect_e2e_driver").string());
        driver.addEnvironment("HALVERN_LIBEXEC_DIR=" + (otherBuild / "libexec/halvern").string());
        std::printf("driver and tools of %s\n", otherBuild.c_str());
    }
    std::string failure;
    if (!startSignedInDriver(net, keeper, driver, failure)) {
        std::fprintf(stderr, "cannot set up: %s\n", failure.c_str());
        return 1;
    }
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    ProgramStartCounter programs(driver.pid());
    if (!programs.available()) {
        std::printf("program starts are not counted: no process events for this process\n");
    }
    std::map<std::string, int> programStarts;
    driver.send("keepalive on");
    driver.send("choose DE"); // one live server: no fail-over in the measurement

    std::vector<double> overheads;
    // Where the time goes: pipeline (key, servers, details) until the helper runs, HalvernHelper
    // down + up until validation starts, and from the verdict to `active` (dnssetup).
    double pipelineMs = 0, helperMs = 0, afterVerdictMs = 0;
    for (int run = 0; run < kRuns; ++run) {
        const std::size_t first = driver.events().size();
        const std::uint64_t sent = ProgramStartCounter::now();
        driver.send("connect");
        const auto start = driver.waitForEvent("status", "activating", 30s);
        const auto active = driver.waitForEvent("status", "active", 120s);
        const std::uint64_t activeSeen = ProgramStartCounter::now();
        if (!start || !active) {
            std::fprintf(stderr, "run %d did not connect\n%s", run, driver.describeEvents().c_str());
            return 1;
        }
        const double total = (*active)["ms"].get<double>() - (*start)["ms"].get<double>();
        double launching = 0, validating = 0, validated = 0;
        for (std::size_t i = first; i < driver.events().size(); ++i) {
            const json& e = driver.events()[i];
            if (e["event"] != "stage") {
                continue;
            }
            const double at = e["ms"].get<double>() - (*start)["ms"].get<double>();
            if (e["value"] == "launchingHelper") {
                launching = at;
            } else if (e["value"] == "validating") {
                validating = at;
            } else if (e["value"] == "validated") {
                validated = at;
            }
        }
        pipelineMs += launching / kRuns;
        helperMs += (validating - launching) / kRuns;
        afterVerdictMs += (total - validated) / kRuns;
        overheads.push_back(total - kFirstTickMs);
        std::string started;
        int startCount = 0;
        for (const auto& [name, count] : programs.startsBetween(sent, activeSeen)) {
            started += (started.empty() ? "" : ", ") + name + " " + std::to_string(count);
            startCount += count;
            programStarts[name] += count;
        }
        std::printf("run %d: connect -> active %.0f ms, overhead %.0f ms, %d program starts (%s)\n", run + 1,
                    total, total - kFirstTickMs, startCount, started.c_str());
        driver.send("disconnect");
        if (!driver.waitForEvent("disconnected", "", 60s)) {
            std::fprintf(stderr, "run %d did not disconnect\n", run);
            return 1;
        }
    }
    driver.send("quit");
    const auto memory = driver.waitForEvent("memory", "", 30s);
    driver.stop();

    std::sort(overheads.begin(), overheads.end());
    const double median = overheads[overheads.size() / 2];
    const double mean = std::accumulate(overheads.begin(), overheads.end(), 0.0) / overheads.size();
    std::printf("overhead over the first 5 s tick: median %.0f ms, mean %.0f ms over %d runs\n", median, mean,
                kRuns);
    std::printf(
        "mean split: pipeline to the helper %.0f ms, HalvernHelper down+up %.0f ms, verdict to active "
        "%.0f ms\n",
        pipelineMs, helperMs, afterVerdictMs);
    std::string started;
    int startCount = 0;
    for (const auto& [name, count] : programStarts) {
        char mean[32];
        std::snprintf(mean, sizeof mean, "%.1f", static_cast<double>(count) / kRuns);
        started += (started.empty() ? "" : ", ") + name + " " + mean;
        startCount += count;
    }
    std::printf("program starts per connect: %.1f (%s)\n", static_cast<double>(startCount) / kRuns,
                started.c_str());
    ::getloadavg(load, 3);
    std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("ratio overhead/goal: %.2f (goal < 1.00, i.e. under %.0f ms)\n", median / kGoalMs, kGoalMs);
    std::printf("ratio HalvernHelper down+up/goal: %.2f (goal < 1.00, i.e. under %.0f ms)\n",
                helperMs / kHelperGoalMs, kHelperGoalMs);
    if (memory) {
        std::printf("peak memory of the connecting process: %.1f MiB\n",
                    (*memory)["maxRssKiB"].get<double>() / 1024);
    }
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("peak memory of this benchmark process: %.1f MiB\n", self.ru_maxrss / 1024.0);
    return 0;
}
