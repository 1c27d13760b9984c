#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace httplib {
struct Request;
} // namespace httplib

namespace hv::service {

// Every request the service received, for tests to read back through the admin interface.
class RequestLog {
public:
    // Logs a request and gives its number ("seq"), by which finish() finds it again.
    size_t add(const httplib::Request& req, const nlohmann::json& extra);
    void finish(size_t seq, int status, const nlohmann::json& fault);
    // The entries, only those of one operation or path when asked.
    nlohmann::json list(const std::optional<std::string>& operation,
                        const std::optional<std::string>& path) const;
    void clear();

private:
    mutable std::mutex mutex_;
    nlohmann::json requests_ = nlohmann::json::array();
    uint64_t seq_ = 0;
};

} // namespace hv::service
