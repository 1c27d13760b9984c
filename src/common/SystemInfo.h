#pragma once

#include <filesystem>
#include <string>

namespace hv {

struct OsVersion {
    int major = 0, minor = 0, patch = 0;
};

// The distribution, as os-release(5) names it.
struct OsRelease {
    std::string id;      // ID ("debian"); "linux" when absent
    std::string name;    // NAME ("Debian GNU/Linux"); "Linux" when absent
    std::string version; // VERSION_ID ("12"), else VERSION_CODENAME; empty when neither is there
};

// Reads an os-release file (tests pass their own); a missing or unreadable file gives the defaults.
OsRelease osReleaseFrom(const std::filesystem::path& file);
// The running system: /etc/os-release, else /usr/lib/os-release; without a version there, the
// kernel release. Read once per process.
const OsRelease& operatingSystem();
// How texts a person reads name the system: "Debian GNU/Linux 12".
std::string systemName(const OsRelease& os = operatingSystem());
// The system as one header token (letters, digits, ".", "_", "-"): "debian-12".
std::string systemToken(const OsRelease& os = operatingSystem());

// The operating system's version: VERSION_ID of os-release (missing parts are 0), else the kernel
// release's leading numbers.
OsVersion operatingSystemVersion();
// The machine's processor architecture name (uname's machine field), "unknown" when unreadable.
std::string hardwareName();

} // namespace hv
