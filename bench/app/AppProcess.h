#pragma once
// A program started for a start benchmark, with the bench probe loaded into it (BenchProbe.cpp): its
// probe reports are read here, commands are sent to it, and its CPU time and memory are read from
// /proc. Offscreen, with a private home and runtime folder, so nothing of the user's is touched
// and no running Halvern answers for it. Killed when destroyed.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv::bench {

// CLOCK_MONOTONIC in nanoseconds, the probe's clock.
long long monotonicNs();

class AppProcess {
public:
    struct Options {
        std::filesystem::path program;
        std::filesystem::path home;      // HOME (XDG_RUNTIME_DIR is a private folder on a tmpfs)
        std::vector<std::string> watch;  // widgets whose first paint is reported
        std::filesystem::path outputLog; // its standard output and error
    };

    AppProcess() = default;
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Starts the program; false with `failure` set when it cannot be started.
    bool start(const Options& options, std::string& failure);
    // When it was started (monotonicNs()).
    long long startedNs() const { return startedNs_; }
    pid_t pid() const { return pid_; }

    // The time of the first probe report "<kind> <name>" (name "" = any), read for up to `bound`.
    std::optional<long long> waitFor(const std::string& kind, const std::string& name,
                                     std::chrono::milliseconds bound);
    // Sends a probe command and waits for it to be done.
    bool command(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(5));

    // CPU time of the whole process so far (user + system, all threads), in milliseconds.
    double cpuMs() const;
    // Resident memory in KiB: "VmRSS" or "RssAnon" of /proc/<pid>/status.
    long residentKiB(const char* field = "VmRSS") const;

    // "quit" through the probe; killed when it has not ended within a few seconds.
    void stop();

private:
    bool readSome(std::chrono::milliseconds bound);

    pid_t pid_ = -1;
    int reports_ = -1;
    int commands_ = -1;
    long long startedNs_ = 0;
    std::filesystem::path runtime_;
    std::string buffer_;
    std::vector<std::string> lines_;
};

} // namespace hv::bench
