/*
 * An in-memory SecretStore for tests: a map guarded by a mutex, a switch that makes writes fail,
 * and a counter of reads.
 */
#pragma once
// In-memory secret store for tests; can be told to fail its writes, and counts its reads.

#include "platform/SecretStore.h"

#include <map>
#include <mutex>

namespace hv {

class SecretStoreFake final : public SecretStore {
public:
    std::optional<std::string> get(std::string_view key) override {
        std::lock_guard lock(mutex_);
        // The counter goes up before the lookup, so misses count as reads too.
        ++reads;
        auto it = values_.find(std::string(key));
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }
    bool set(std::string_view key, std::string_view value) override {
        std::lock_guard lock(mutex_);
        // A failing write leaves the stored values untouched; remove fails the same way.
        if (failWrites)
            return false;
        values_[std::string(key)] = std::string(value);
        return true;
    }
    bool remove(std::string_view key) override {
        std::lock_guard lock(mutex_);
        if (failWrites)
            return false;
        values_.erase(std::string(key));
        return true;
    }
    // Checks whether a key is present without touching the read counter.
    bool contains(std::string_view key) {
        std::lock_guard lock(mutex_);
        return values_.count(std::string(key)) > 0;
    }

    bool failWrites = false;
    int reads = 0;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

} // namespace hv
