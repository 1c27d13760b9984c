// Cold start of the real application against the least a Qt Widgets program does: from starting the
// process to its first painted window, offscreen, with a fresh home each run (a new user: the login
// screen). Runs alternate between the two programs; medians are compared. The disk cache is warm
// (dropping it would disturb everything else on the machine), so this is a start without leftovers
// of an earlier run, not one from a cold disk. Goal: Halvern / minimal <= 2.
#include "AppProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace hv::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;

struct Start {
    double windowMs = 0; // first painted window
    double screenMs = 0; // first paint of the watched screen (0 without one)
    long rssKiB = 0;     // once painted and settled
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<Start> startOnce(const fs::path& program, const std::string& screen, const fs::path& folder) {
    const fs::path home = folder / "home";
    fs::remove_all(home);
    fs::create_directories(home);
    AppProcess process;
    std::string failure;
    AppProcess::Options options{program, home, {}, folder / "output.log"};
    if (!screen.empty())
        options.watch.push_back(screen);
    if (!process.start(options, failure)) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return std::nullopt;
    }
    Start start;
    const auto window = process.waitFor("window", "", 20s);
    const auto painted = screen.empty() ? window : process.waitFor("widget", screen, 20s);
    if (!window || !painted) {
        std::fprintf(stderr, "%s painted no %s within 20 s; its output is in %s\n", program.c_str(),
                     window ? screen.c_str() : "window", (folder / "output.log").c_str());
        return std::nullopt;
    }
    start.windowMs = double(*window - process.startedNs()) / 1e6;
    start.screenMs = double(*painted - process.startedNs()) / 1e6;
    std::this_thread::sleep_for(500ms);
    start.rssKiB = process.residentKiB();
    process.stop();
    return start;
}

} // namespace

int main() {
    char pattern[] = "/tmp/hv-start-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder(pattern);
    std::vector<double> minimalMs, halvernWindowMs, halvernScreenMs;
    long minimalRss = 0, halvernRss = 0;
    // One unmeasured start of each first, so both find the same libraries in the disk cache.
    for (int run = -1; run < kRuns; ++run) {
        const auto minimal = startOnce(MINIMAL_PROGRAM, "", folder);
        const auto halvern = startOnce(HALVERN_PROGRAM, "HVLoginStartView", folder);
        if (!minimal || !halvern) {
            return 1;
        }
        if (run < 0)
            continue;
        minimalMs.push_back(minimal->windowMs);
        halvernWindowMs.push_back(halvern->windowMs);
        halvernScreenMs.push_back(halvern->screenMs);
        minimalRss = std::max(minimalRss, minimal->rssKiB);
        halvernRss = std::max(halvernRss, halvern->rssKiB);
    }
    fs::remove_all(folder);

    const double minimal = median(minimalMs), window = median(halvernWindowMs),
                 screen = median(halvernScreenMs);
    std::printf("start to first painted window, median of %d runs (offscreen, warm disk cache)\n", kRuns);
    std::printf("  minimal Qt Widgets program: %.1f ms\n", minimal);
    std::printf("  Halvern, main window:       %.1f ms\n", window);
    std::printf("  Halvern, login screen:      %.1f ms\n", screen);
    std::printf("ratio Halvern window / minimal: %.2f (goal <= 2)\n", window / minimal);
    std::printf("ratio Halvern login screen / minimal: %.2f\n", screen / minimal);
    std::printf(
        "resident memory after the first window: minimal %.1f MiB, Halvern (login) %.1f MiB, ratio %.2f\n",
        minimalRss / 1024.0, halvernRss / 1024.0, double(halvernRss) / double(minimalRss));
    return 0;
}
