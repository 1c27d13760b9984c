#pragma once

#include "common/BundleInfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace hv {

// A dotted-quad IPv4 address, each part 0-255 without leading zeros, nothing else (no blanks).
bool isValidIPAddress(std::string_view text);

// The tools' identity texts. The app has its own (foundation/HVAppIdentity.h); the two differ, so
// these live in hv::kit.
namespace kit {

// Each takes the bundle info to read (the running program's by default) and applies the tools'
// fallbacks.
std::string appName(const BundleInfo& info = BundleInfo::main());          // else "Halvern"
std::string appBuild(const BundleInfo& info = BundleInfo::main());         // else "?"
std::string appVersion(const BundleInfo& info = BundleInfo::main());       // else "Unknown"
std::string bundleIdentifier(const BundleInfo& info = BundleInfo::main()); // else "com.halvern.apple"
std::optional<std::string> appEnvironmentName(const BundleInfo& info = BundleInfo::main()); // else absent
std::string hardware();
std::string osVersion(); // the distribution's version from os-release, e.g. "12"

// The start banner: eleven lines joined by line feeds, no line feed at the end.
std::string environmentInfoWithoutUserDetails(const BundleInfo& info = BundleInfo::main());

} // namespace kit
} // namespace hv
