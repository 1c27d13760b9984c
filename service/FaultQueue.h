#pragma once

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace hv::service {

// Faults scripted through the admin interface, each met by the next request(s) it matches: by
// operation ("*" for any; "download" and "envelope" for those hosts), by variables, `times` over.
class FaultQueue {
public:
    // Checks a fault and queues it with its defaults filled in; the reason when it is refused, so a
    // mistyped fault is refused now, not when a request meets it.
    std::optional<std::string> push(nlohmann::json& fault);
    // The first fault for this request, counted as met once.
    std::optional<nlohmann::json> take(const std::string& key, const nlohmann::json& variables);
    nlohmann::json list() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<nlohmann::json> faults_;
};

} // namespace hv::service
