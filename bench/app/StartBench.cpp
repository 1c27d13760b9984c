// Cold start of the real application against the least a Qt Widgets program does: from starting the
// process to its first painted window, offscreen, in two homes:
//  - a new user's (made afresh for each run): the login screen;
//  - a signed-in user's, as an earlier run left it, against halvern-service on loopback: the
//    dashboard.
// The window may be painted before the screen it opens on (an empty window while the signed-in
// screen is chosen); what the user waits for is that screen. Goal: each screen's first paint
// <= 1.5x the minimal program's window.
// Runs alternate between the programs; medians are compared. The disk cache is warm (dropping it
// would disturb everything else on the machine), so this is a start without leftovers of an earlier
// run, not one from a cold disk.
#include "AppProcess.h"
#include "ServiceFixture.h"
#include "SignedInHome.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

using namespace hv::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;
constexpr double kGoal = 1.5;

struct Start {
    double windowMs = 0; // first painted window
    double screenMs = 0; // first paint of the watched screen (the window's without one)
    long rssKiB = 0;     // once painted and settled
};

struct Samples {
    std::vector<double> windowMs, screenMs;
    long rssKiB = 0;
    void add(const Start& start) {
        windowMs.push_back(start.windowMs);
        screenMs.push_back(start.screenMs);
        rssKiB = std::max(rssKiB, start.rssKiB);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<Start> startOnce(const fs::path& program, const fs::path& home, const std::string& screen,
                               const fs::path& log) {
    AppProcess process;
    std::string failure;
    AppProcess::Options options{program, home, {}, log};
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
                     window ? screen.c_str() : "window", log.c_str());
        return std::nullopt;
    }
    start.windowMs = double(*window - process.startedNs()) / 1e6;
    start.screenMs = double(*painted - process.startedNs()) / 1e6;
    std::this_thread::sleep_for(500ms);
    start.rssKiB = process.residentKiB();
    process.stop();
    return start;
}

std::optional<Start> startInFreshHome(const fs::path& program, const std::string& screen,
                                      const fs::path& folder) {
    const fs::path home = folder / "fresh";
    fs::remove_all(home);
    fs::create_directories(home);
    return startOnce(program, home, screen, folder / "fresh.log");
}

} // namespace

int main() {
    char pattern[] = "/tmp/hv-start-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder(pattern);
    int status = 1;
    {
        hv::testing::ServiceFixture service;
        const fs::path signedInHome = folder / "signed-in";
        fs::create_directories(signedInHome);
        prepareSignedInHome(signedInHome, service);

        Samples minimal, newUser, signedIn;
        // One unmeasured start of each first, so all find the same libraries in the disk cache and the
        // signed-in home holds what a first run there leaves.
        for (int run = -1; run < kRuns; ++run) {
            const auto m = startInFreshHome(MINIMAL_PROGRAM, "", folder);
            const auto n = startInFreshHome(HALVERN_PROGRAM, "HVLoginStartView", folder);
            const auto s =
                startOnce(HALVERN_PROGRAM, signedInHome, "HVDashboardView", folder / "signed-in.log");
            if (!m || !n || !s)
                return 1;
            if (run < 0)
                continue;
            minimal.add(*m);
            newUser.add(*n);
            signedIn.add(*s);
        }
        const double base = median(minimal.windowMs);
        std::printf("start to first paint, median of %d runs (offscreen, warm disk cache)\n", kRuns);
        std::printf("  minimal Qt Widgets program, window: %.1f ms\n", base);
        for (const auto& [what, samples, screen] : {std::tuple{"new user", &newUser, "login screen"},
                                                    std::tuple{"signed in", &signedIn, "dashboard"}}) {
            const double window = median(samples->windowMs), painted = median(samples->screenMs);
            std::printf("  Halvern %s, window: %.1f ms, ratio %.2f\n", what, window, window / base);
            std::printf("  Halvern %s, %s: %.1f ms, ratio %.2f\n", what, screen, painted, painted / base);
        }
        for (const auto& [what, samples] :
             {std::pair{"login screen", &newUser}, std::pair{"dashboard", &signedIn}})
            std::printf("ratio Halvern %s / minimal window: %.2f (goal <= %.1f)\n", what,
                        median(samples->screenMs) / base, kGoal);
        std::printf("resident memory after the first window: minimal %.1f MiB, Halvern new user %.1f MiB "
                    "(ratio %.2f), signed in %.1f MiB (ratio %.2f)\n",
                    minimal.rssKiB / 1024.0, newUser.rssKiB / 1024.0,
                    double(newUser.rssKiB) / double(minimal.rssKiB), signedIn.rssKiB / 1024.0,
                    double(signedIn.rssKiB) / double(minimal.rssKiB));
        status = 0;
    }
    fs::remove_all(folder);
    return status;
}
