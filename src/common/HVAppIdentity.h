#pragma once

#include "common/BundleInfo.h"

#include <optional>
#include <string>

namespace hv {

// How every program names itself: the application (support e-mail, About panel, update sheet,
// settings) and the tools (start banner, log file names, error domains). Each text has a fallback
// and never fails. Plain C++, so that the setuid HalvernHelper can use it.
namespace AppIdentity {

std::string appName(const BundleInfo& info = BundleInfo::main());           // else "Halvern"
std::string appCurrentVersion(const BundleInfo& info = BundleInfo::main()); // else "Unknown"
std::string appBuild(const BundleInfo& info = BundleInfo::main());          // else "?"
// "<version> (<build>)", with the fallbacks above.
std::string appVersionBuild(const BundleInfo& info = BundleInfo::main());
std::string bundleIdentifier(const BundleInfo& info = BundleInfo::main()); // else "com.halvern.apple"
std::optional<std::string> appEnvironmentName(const BundleInfo& info = BundleInfo::main()); // else absent
// The distribution and its version from os-release: "Debian GNU/Linux" and "12".
std::string osName();
std::string osVersion();
// The processor architecture name (uname's machine field).
std::string hardware();

} // namespace AppIdentity
} // namespace hv
