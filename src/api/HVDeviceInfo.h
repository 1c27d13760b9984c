#pragma once
// Static facts about the device and this program, for the request headers and crash reports.

#include "common/SettingsStore.h"

#include <string>
#include <string_view>

namespace hv {

namespace HVDeviceInfo {

inline constexpr const char* kUniqueIdentifierKey = "uniqueIdentifier";

std::string os();                   // the distribution's name, e.g. "Debian GNU/Linux"
std::string bundleId();             // the program's identifier, "com.halvern.apple" without one
std::string appVersion();           // the program's version, "1.0.0" without one
std::string appBuild();             // the build number, "?" without one; read once per process
std::string osVersion();            // the distribution's version, e.g. "12"
std::string hardware();             // the machine type, e.g. x86_64
std::string globallyUniqueString(); // new on every call
std::string userName();
std::string fullUserName();
std::string timeStamp(); // milliseconds since 1970, shortest exact form, always with a decimal point
// The "User-Agent" header: the system as a token, "/", the application's version ("debian-12/1.0.0").
std::string userAgent();

// The per-installation identifier: the stored text, unchanged, or eleven facts joined by "|" made
// and stored (at once) on first use. Only its digest ever leaves the device.
std::string uniqueIdentifier(SettingsStore& settings = SettingsStore::standard());

// Helpers exposed for tests.
std::string formatMilliseconds(double milliseconds);

} // namespace HVDeviceInfo

} // namespace hv
