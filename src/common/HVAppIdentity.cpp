/*
 * Answers the program's name, version, build, identifier and environment from a BundleInfo, using
 * a fallback for each empty field, and passes operating system and hardware questions on to
 * SystemInfo.
 */
#include "common/HVAppIdentity.h"

#include "common/SystemInfo.h"

namespace hv::AppIdentity {

namespace {
std::string orElse(const std::string& value, const char* fallback) {
    return value.empty() ? fallback : value;
}
} // namespace

std::string appName(const BundleInfo& info) {
    return orElse(info.name, "Halvern");
}
std::string appCurrentVersion(const BundleInfo& info) {
    return orElse(info.version, "Unknown");
}
std::string appBuild(const BundleInfo& info) {
    return orElse(info.build, "?");
}
std::string appVersionBuild(const BundleInfo& info) {
    // Each half falls back on its own: an empty version with build "42" gives "Unknown (42)".
    return appCurrentVersion(info) + " (" + appBuild(info) + ")";
}
std::string bundleIdentifier(const BundleInfo& info) {
    return orElse(info.identifier, "com.halvern.apple");
}
std::optional<std::string> appEnvironmentName(const BundleInfo& info) {
    // An empty environment counts as none, so a caller never gets an empty name.
    return info.environment.empty() ? std::nullopt : std::optional(info.environment);
}
std::string osName() {
    return operatingSystem().name;
}
std::string osVersion() {
    return operatingSystem().version;
}
std::string hardware() {
    return hardwareName();
}

} // namespace hv::AppIdentity
