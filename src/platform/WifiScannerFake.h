#pragma once

#include "platform/WifiScanner.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace hv {

// For tests: scans answer the scripted results in order (an empty script fails the scan). With
// `holdScans`, each scan waits until release() lets one through.
class WifiScannerFake final : public WifiScanner {
public:
    explicit WifiScannerFake(std::string name = "wlan0") : name_(std::move(name)) {}

    void script(ScanResult result) {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(result));
    }
    void holdScans(bool hold) {
        std::lock_guard lock(mutex_);
        hold_ = hold;
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }

    std::string interfaceName() const override { return name_; }
    ScanResult scan() override {
        std::unique_lock lock(mutex_);
        if (hold_) {
            changed_.wait(lock, [this] { return released_ > 0; });
            --released_;
        }
        if (results_.empty()) {
            return {std::nullopt, "no scripted result"};
        }
        ScanResult result = std::move(results_.front());
        results_.pop_front();
        return result;
    }

private:
    std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ScanResult> results_;
    bool hold_ = false;
    int released_ = 0;
};

} // namespace hv
