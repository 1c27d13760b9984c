#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace httplib {
struct Response;
} // namespace httplib

namespace hv::service {

// The current time as the service writes it: "2026-03-03T10:25:07.042Z".
std::string nowIso();

std::optional<uint32_t> parseIPv4(const std::string& text); // host order
std::string formatIPv4(uint32_t address);

// Like a JSON merge patch, except that null sets a field to null instead of removing it: the seed's
// nullable fields must stay present.
void deepMerge(nlohmann::json& target, const nlohmann::json& patch);

// A scripted fault's "headers", added to the answer.
void addFaultHeaders(httplib::Response& res, const nlohmann::json& fault);
// Announces a body and then ends the connection without it: the client sees a broken transfer.
void dropConnection(httplib::Response& res);

} // namespace hv::service
