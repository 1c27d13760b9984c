#pragma once

#include <mutex>
#include <nlohmann/json.hpp>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace hv::service {

class FaultQueue;
class RequestLog;

// The crash-report intake: takes envelopes for the seed's project and key and keeps them for tests.
class CrashIntake {
public:
    // `config` is the seed's "crashIntake" (null: none configured).
    CrashIntake(nlohmann::json config, RequestLog& log, FaultQueue& faults);

    // POST /api/<project>/envelope/
    void receive(const httplib::Request& req, httplib::Response& res);
    nlohmann::json envelopes() const;
    void clear();

private:
    const nlohmann::json config_;
    RequestLog& log_;
    FaultQueue& faults_;
    mutable std::mutex mutex_;
    nlohmann::json envelopes_ = nlohmann::json::array();
};

} // namespace hv::service
