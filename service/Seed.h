#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace hv::service {

// A seed file that does not describe a usable service. The message names the offending field as a
// path into the file ("servers[2].dns.default: expected a string").
class SeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The validated seed: the JSON exactly as read, plus the bytes of every installer package.
struct Seed {
    nlohmann::json doc;
    std::filesystem::path folder; // package files are named relative to the seed file

    static Seed load(const std::filesystem::path& file);
    static Seed parse(const nlohmann::json& doc, const std::filesystem::path& folder);

    // Re-checks one account or app after an admin patch; throws SeedError like parse().
    static void validateAccount(const nlohmann::json& account, const std::string& path);
    static void validateApp(const nlohmann::json& app, const std::string& path);
};

} // namespace hv::service
