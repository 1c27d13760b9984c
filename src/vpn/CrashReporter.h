#pragma once

#include <string>

namespace hv {

// What the VPN core sends to the crash-report service. The coordinator hands in an adapter over the
// application's crash-report manager; tests use a recording fake. Implementations must not block.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    // An error report: an error object of `domain` and `code` whose "description" is the text.
    virtual void logError(const std::string& domain, int code, const std::string& description) = 0;
    // A plain message.
    virtual void logMessage(const std::string& message) = 0;
    // A debug-level breadcrumb.
    virtual void breadCrumb(const std::string& category, const std::string& message) = 0;
};

// Reports nothing: for programs and tests that have no crash-report service.
class NullCrashReporter final : public CrashReporter {
public:
    void logError(const std::string&, int, const std::string&) override {}
    void logMessage(const std::string&) override {}
    void breadCrumb(const std::string&, const std::string&) override {}
};

} // namespace hv
