// Whole-process cost of `HalvernHelper statistics` against `wg show hv0 dump` on the same live
// full tunnel (wireguard-go between two network namespaces, its firewall table included), measured
// in one run: the wall time and the CPU time (user + system) of each run. The watchdog makes one
// such run every period, so its CPU time is what a connected user pays all day. Prints the wall
// ratio (goal at most 1.5) and the CPU time per run (goal at most 20 ms). Needs root; says why and
// exits 0 when the machine cannot run it.
#include "HelperTunnelPair.h"
#include "common/Base64.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace hv;
using namespace hv::e2e;
using Clock = std::chrono::steady_clock;

namespace {

// Joins the network and mount namespaces of a process, so both programs start the same way and no
// nsenter cost is counted.
bool enter(const std::string& pid) {
    for (const char* kind : {"net", "mnt"}) {
        std::string path = "/proc/" + pid + "/ns/" + kind;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, 0) != 0) {
            std::perror(path.c_str());
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        ::close(fd);
    }
    return true;
}

double cpuMicrosOfChildren() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto micros = [](const timeval& time) { return time.tv_sec * 1e6 + static_cast<double>(time.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

double medianMicros(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    if (auto why = HelperTunnelPair::unavailable()) {
        std::printf("helper statistics benchmark skipped: %s\n", why->c_str());
        return 0;
    }
    HelperTunnelPair pair;
    std::string failure;
    if (!pair.start(failure)) {
        std::fprintf(stderr, "cannot set up the tunnel: %s\n", failure.c_str());
        return 1;
    }
    auto up = pair.helper({"up", "-"}, base64Encode(pair.clientConfig()));
    auto ping = pair.client().run({"ping", "-c", "3", "-i", "0.2", "-W", "3", "10.77.0.1"});
    if (up.exitStatus != 0 || ping.exitStatus != 0) {
        std::fprintf(stderr, "tunnel did not come up: %s%s\n", up.output.c_str(), ping.output.c_str());
        return 1;
    }
    // Our own namespaces, to come back to before the tear-down.
    const std::string self = std::to_string(::getpid());
    int homeNet = ::open(("/proc/" + self + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    int homeMnt = ::open(("/proc/" + self + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
    if (homeNet < 0 || homeMnt < 0 || !enter(std::to_string(pair.client().pid()))) {
        return 1;
    }

    HVShellOptions options = systemOptions();
    options.environment = {{"HOME", (pair.folder() / "home").string()}};
    const std::vector<std::string> helper = pair.helperCommand({"statistics"});
    const std::vector<std::string> wg = {"wg", "show", "hv0", "dump"};
    struct Run {
        double wallMicros = 0;
        double cpuMicros = 0; // the program's own, counted once it was reaped
        HVShellResult result;
    };
    auto once = [&](const std::vector<std::string>& command) {
        Run run;
        const double cpuBefore = cpuMicrosOfChildren();
        auto start = Clock::now();
        run.result = HVShellExecuter::run(command, options);
        run.wallMicros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        run.cpuMicros = cpuMicrosOfChildren() - cpuBefore;
        return run;
    };
    auto first = once(helper).result;
    if (first.output.find("\"handshake_timestamp\"") == std::string::npos) {
        std::fprintf(stderr, "HalvernHelper statistics gave no statistics: %s\n", first.output.c_str());
        return 1;
    }
    for (int i = 0; i < 5; ++i) { // warm caches
        once(helper);
        once(wg);
    }
    std::vector<double> helperTimes;
    std::vector<double> helperCpu;
    std::vector<double> wgTimes;
    std::vector<double> wgCpu;
    for (int i = 0; i < rounds; ++i) { // interleaved, so drift hits both alike
        const Run helperRun = once(helper);
        helperTimes.push_back(helperRun.wallMicros);
        helperCpu.push_back(helperRun.cpuMicros);
        const Run wgRun = once(wg);
        wgTimes.push_back(wgRun.wallMicros);
        wgCpu.push_back(wgRun.cpuMicros);
    }
    const double helperMedian = medianMicros(helperTimes);
    const double wgMedian = medianMicros(wgTimes);
    const double helperCpuMedian = medianMicros(helperCpu);
    std::printf("HalvernHelper statistics: median %.0f us wall, %.0f us CPU over %d runs\n", helperMedian,
                helperCpuMedian, rounds);
    std::printf("wg show hv0 dump:         median %.0f us wall, %.0f us CPU over %d runs\n", wgMedian,
                medianMicros(wgCpu), rounds);
    std::printf("ratio helper/wg: %.2f (goal <= 1.50)\n", helperMedian / wgMedian);
    std::printf("CPU per statistics run: %.1f ms (goal <= 20.0)\n", helperCpuMedian / 1000);

    if (::setns(homeNet, 0) != 0 || ::setns(homeMnt, 0) != 0) {
        std::perror("back to our own namespaces");
    }
    pair.stop();
    return 0;
}
