#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unordered_set>
#include <vector>

// Counts the programs a process and everything it starts (setuid ones included) execute, through
// the kernel's process events (root only). Each program start is kept with its time, so a window
// of the run can be asked for afterwards.
class ProgramStartCounter {
public:
    explicit ProgramStartCounter(pid_t root);
    ~ProgramStartCounter();
    ProgramStartCounter(const ProgramStartCounter&) = delete;
    ProgramStartCounter& operator=(const ProgramStartCounter&) = delete;

    bool available() const { return socket_ >= 0; }
    // CLOCK_MONOTONIC in ns, the clock of the kernel's events.
    static std::uint64_t now();
    // Program starts between the two times, by program name; waits (bounded) until the events up to
    // `end` were read.
    std::map<std::string, int> startsBetween(std::uint64_t start, std::uint64_t end);

private:
    void read();

    int socket_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::unordered_set<pid_t> followed_;
    std::vector<std::pair<std::uint64_t, std::string>> starts_;
    std::uint64_t lastEvent_ = 0;
    std::thread reader_;
};
