#pragma once

#include "common/BundleInfo.h"

#include <string>

namespace hv {

// How the app names itself (support e-mail, About panel, update sheet, settings). Each text has a
// fallback and never fails. The tools have their own texts (tools/kit/ToolStrings.h).
namespace AppIdentity {

std::string appName(const BundleInfo& info = BundleInfo::main());           // else "Halvern"
std::string appCurrentVersion(const BundleInfo& info = BundleInfo::main()); // else "Unknown"
std::string appBuild(const BundleInfo& info = BundleInfo::main());          // else "?"
// "<version> (<build>)", with the fallbacks above.
std::string appVersionBuild(const BundleInfo& info = BundleInfo::main());
std::string bundleIdentifier(const BundleInfo& info = BundleInfo::main()); // else "com.halvern.apple"
// The distribution and its version from os-release: "Debian GNU/Linux" and "12".
std::string osName();
std::string osVersion();
// The processor architecture name (uname's machine field).
std::string hardware();

} // namespace AppIdentity
} // namespace hv
