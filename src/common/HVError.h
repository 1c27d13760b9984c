#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hv {

// The error value the whole system passes around: a domain, a numeric code and the texts a user or
// a crash report sees.
struct HVError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;                          // the localized description
    std::optional<std::string> reason;                // failure reason
    std::optional<std::string> suggestion;            // recovery suggestion
    std::optional<std::string> underlyingDescription; // underlying error's description (tools only)

    static constexpr const char* kAppDomain = "Halvern Error Doamin";

    // The application's builder: domain kAppDomain; the underlying error is deliberately dropped, so
    // callers that want it reported put its text into one of the three texts themselves.
    static HVError create(std::int64_t code, std::string description, std::string reason,
                          std::string suggestion, const HVError* underlying = nullptr);

    // The tools' builder: domain is the program's bundle identifier (AppIdentity::bundleIdentifier);
    // keeps the underlying error's description, "" when there is none.
    static HVError createForTool(std::int64_t code, std::string description, std::string reason,
                                 std::string suggestion, const HVError* underlying = nullptr);

    // A plain text used as an error: its description is the text, nothing else is set.
    static HVError fromText(std::string text);

    const std::string& localizedDescription() const { return description; }

    friend bool operator==(const HVError&, const HVError&) = default;
};

} // namespace hv
