/*
 * Small helpers shared by the service's handlers: UTC timestamps, IPv4 conversion, merging admin
 * patches into JSON, and shaping answers for scripted faults.
 */
#include "Support.h"

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <httplib.h>

namespace hv::service {

using nlohmann::json;

std::string nowIso() {
    auto now = std::chrono::system_clock::now();
    // Milliseconds within the second: an epoch time of 1700000000042 ms gives 42, printed as
    // ".042".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
    return out;
}

std::optional<uint32_t> parseIPv4(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string formatIPv4(uint32_t v) {
    in_addr a{htonl(v)};
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

void deepMerge(json& target, const json& patch) {
    for (auto& [k, v] : patch.items()) {
        // Objects merge key by key, while arrays, null and scalars replace, so {"a":{"b":null}}
        // applied to {"a":{"b":1,"c":2}} gives {"a":{"b":null,"c":2}}.
        if (v.is_object() && target.contains(k) && target[k].is_object())
            deepMerge(target[k], v);
        else
            target[k] = v;
    }
}

void addFaultHeaders(httplib::Response& res, const json& fault) {
    // Header values that are not strings are skipped.
    if (fault.contains("headers") && fault["headers"].is_object())
        for (auto& [k, v] : fault["headers"].items())
            if (v.is_string())
                res.set_header(k.c_str(), v.get<std::string>());
}

void dropConnection(httplib::Response& res) {
    res.status = 200;
    // The provider writes nothing and returns false, which makes httplib give up after the
    // 1024-byte length has been announced.
    res.set_content_provider(1024, "application/json",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
}

} // namespace hv::service
