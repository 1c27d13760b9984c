#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace hv::service {

class FaultQueue;
class RequestLog;
struct Seed;

// The app versions published per operating system and the download host that serves their
// packages.
class Releases {
public:
    // Reads every package of the seed; a built package the build has not made is left out.
    Releases(const Seed& seed, const std::filesystem::path& packageDir, RequestLog& log, FaultQueue& faults);

    // GET /downloads/<name>
    void serveDownload(const httplib::Request& req, httplib::Response& res);

    // The "app" record for the OS, with download links under `baseUrl`.
    std::optional<nlohmann::json> appFor(const std::string& os, const std::string& baseUrl) const;
    // The app record after the patch, or why it is refused (404: no such app).
    std::variant<nlohmann::json, std::pair<int, std::string>>
    patchApp(const std::string& os, const nlohmann::json& patch, const std::string& baseUrl);

private:
    nlohmann::json appInfo(const nlohmann::json& app, const std::string& baseUrl) const;

    RequestLog& log_;
    FaultQueue& faults_;
    const nlohmann::json packageList_;               // the seed's packages
    std::map<std::string, std::string> packages_;    // file name -> bytes
    std::map<std::string, std::string> packageSums_; // file name -> sha-256 hex
    mutable std::mutex mutex_;                       // guards apps_
    nlohmann::json apps_;
};

} // namespace hv::service
