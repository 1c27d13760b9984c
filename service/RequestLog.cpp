#include "RequestLog.h"

#include "Support.h"

#include <httplib.h>

namespace hv::service {

using nlohmann::json;

size_t RequestLog::add(const httplib::Request& req, const json& extra) {
    json headers = json::object();
    for (const auto& [k, v] : req.headers)
        if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
            headers[k] = v;
    std::lock_guard lock(mutex_);
    json entry = {{"seq", ++seq_},
                  {"time", nowIso()},
                  {"method", req.method},
                  {"path", req.path},
                  {"remoteAddr", req.remote_addr},
                  {"remotePort", req.remote_port},
                  {"headers", headers}};
    for (auto& [k, v] : extra.items())
        entry[k] = v;
    requests_.push_back(std::move(entry));
    return seq_;
}

void RequestLog::finish(size_t seq, int status, const json& fault) {
    std::lock_guard lock(mutex_);
    // Found by its number: a test may have emptied the log while a slow answer was on its way, and
    // that answer must not write into (or past) the entries logged since.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if ((*it)["seq"] == seq) {
            (*it)["status"] = status;
            (*it)["fault"] = fault;
            return;
        }
    }
}

json RequestLog::list(const std::optional<std::string>& operation,
                      const std::optional<std::string>& path) const {
    std::lock_guard lock(mutex_);
    json out = json::array();
    for (const auto& r : requests_) {
        if (operation && r.value("operationName", json()) != *operation)
            continue;
        if (path && r["path"] != *path)
            continue;
        out.push_back(r);
    }
    return out;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    requests_ = json::array();
}

} // namespace hv::service
