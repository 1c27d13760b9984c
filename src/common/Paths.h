#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

// Every path the system names, in one place. User paths are rooted at home(); system paths at
// rootPrefix(). Tests move HOME, XDG_* and HALVERN_ROOT_PREFIX.
//
// HalvernHelper runs setuid root and links this: in a process started with raised privileges
// (setuid/setgid, or the kernel's secure-execution flag) no environment variable is trusted. home()
// then comes from the password database of the real user, and the root prefix, XDG folders and
// HALVERN_LIBEXEC_DIR and HALVERN_MODULES_DIR are ignored. Note that home() of such a process follows
// getuid(): compute user paths before setuid(0) changes the real user.
namespace Paths {

// True when the environment must not be trusted (see above).
bool isPrivileged();
// Value of an environment variable, or empty when unset or when the process is privileged.
std::string trustedEnv(const char* name);

std::filesystem::path home();
// Empty, or the folder that stands for "/" in system paths (tests only).
std::filesystem::path rootPrefix();

// Per-user folders follow the XDG base directories: $XDG_*_HOME when absolute, else their defaults
// under home(). A privileged process ignores the variables (see above) and gets the defaults.
std::filesystem::path configHome();   // $XDG_CONFIG_HOME else ~/.config
std::filesystem::path dataHome();     // $XDG_DATA_HOME else ~/.local/share
std::filesystem::path stateHome();    // $XDG_STATE_HOME else ~/.local/state
std::filesystem::path settingsFile(); // <configHome>/Halvern/settings.json
std::filesystem::path autostartDir(); // <configHome>/autostart

std::filesystem::path logsRoot();                        // <stateHome>/Halvern/logs
std::filesystem::path logsDir(std::string_view program); // <logsRoot>/<program>
std::filesystem::path dataDir();                         // <dataHome>/Halvern
std::filesystem::path resetIpv6Script();                 // <dataDir>/reset_ipv6.sh

// A folder of the user's xdg-user-dirs (DESKTOP, DOWNLOAD, DOCUMENTS...), read from
// <configHome>/user-dirs.dirs as xdg-user-dir reads it; home() when the file names none.
std::filesystem::path userDir(std::string_view name);
// The desktop folder; home() when there is none, so an archive lands where the user finds it.
std::filesystem::path desktopDir();
std::filesystem::path desktopLogsZip();                            // <desktopDir>/Halvern-Logs.zip
std::filesystem::path documentsDir();                              // userDir("DOCUMENTS")
std::filesystem::path downloadsDir();                              // userDir("DOWNLOAD")
std::filesystem::path downloadedPackage(std::string_view version); // <downloadsDir>/Halvern-<v>.deb

// System level.
std::filesystem::path wireguardConfigDir(); // <root>/etc/halvern
std::filesystem::path wireguardConfig();    // <wireguardConfigDir>/hv0.conf
std::filesystem::path wireguardRunDir();    // <root>/var/run/wireguard
std::filesystem::path wireguardRunFile();   // <wireguardRunDir>/hv0.name
// The real uid that brought hv0 up, in decimal; written by HalvernHelper as root.
std::filesystem::path wireguardOwnerFile(); // <wireguardRunDir>/hv0.owner
// Every root step on hv0, its rules, its nft table or the resolver holds an flock on it.
std::filesystem::path tunnelLockFile(); // <wireguardRunDir>/hv0.lock
// What restores the resolver after a tunnel: kept off /run so that it outlives a reboot.
std::filesystem::path resolverBackupDir(); // <root>/var/lib/halvern
std::filesystem::path resolverStateFile(); // <resolverBackupDir>/hv0.dns

// The running program.
std::filesystem::path executablePath();
std::filesystem::path executableDir();
// The tools' folder: $HALVERN_LIBEXEC_DIR (when not privileged); else the executable's own folder
// when it is itself .../libexec/halvern; else <executableDir>/../libexec/halvern.
std::filesystem::path libexecDir();
// The application's modules (SharedLibrary::module): $HALVERN_MODULES_DIR (when not privileged); else
// <prefix>/lib/halvern beside the bin/ (or libexec/halvern/) folder the running program is in.
std::filesystem::path modulesDir();

std::filesystem::path tempDir(); // $TMPDIR (when not privileged) else /tmp

} // namespace Paths
} // namespace hv
