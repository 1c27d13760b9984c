#pragma once

#include <filesystem>
#include <string>

namespace hv {

struct OsVersion {
    int major = 0, minor = 0, patch = 0;
};

// The operating system's version: VERSION_ID of os-release (missing parts are 0), else the kernel
// release's leading numbers.
OsVersion operatingSystemVersion();
// Reads an os-release file; tests pass their own.
OsVersion osVersionFromOsRelease(const std::filesystem::path& file);
// Major, minor and patch written one after another without separators: 14.2.1 gives "1421",
// 14.0 gives "1400".
std::string osVersionText(const OsVersion& v);
// The machine's processor architecture name (uname's machine field), "unknown" when unreadable.
std::string hardwareName();

} // namespace hv
