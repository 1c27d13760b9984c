#include "tools/kit/ToolStrings.h"

#include "common/HVError.h"
#include "common/IpLiteral.h"
#include "common/SystemInfo.h"

namespace hv {

bool isValidIPAddress(std::string_view text) {
    return isIPv4Literal(text);
}

namespace kit {

namespace {
std::string orElse(const std::string& value, const char* fallback) {
    return value.empty() ? fallback : value;
}
std::optional<std::string> orAbsent(const std::string& value) {
    return value.empty() ? std::nullopt : std::optional(value);
}
} // namespace

std::string appName(const BundleInfo& info) {
    return orElse(info.name, "Halvern");
}
std::string appBuild(const BundleInfo& info) {
    return orElse(info.build, "?");
}
std::string appVersion(const BundleInfo& info) {
    return orElse(info.version, "Unknown");
}
std::string bundleIdentifier(const BundleInfo& info) {
    return orElse(info.identifier, BundleInfo::kFallbackIdentifier);
}
std::optional<std::string> appEnvironmentName(const BundleInfo& info) {
    return orAbsent(info.environment);
}
std::string hardware() {
    return hardwareName();
}
std::string osVersion() {
    return operatingSystem().version;
}

std::string environmentInfoWithoutUserDetails(const BundleInfo& info) {
    const std::string rule(80, '-');
    const std::string lines[] = {
        " ",
        rule,
        "----- " + appName(info) + " Started -----",
        rule,
        "bundleId: " + bundleIdentifier(info),
        "os: " + operatingSystem().name,
        "appVersionBuild: " + appVersion(info) + " (" + appBuild(info) + ")",
        "osVersion: " + osVersion(),
        "hardware: " + hardware(),
        rule,
        " ",
    };
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

} // namespace kit
} // namespace hv
