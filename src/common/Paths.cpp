/*
 * Resolves the program's paths from environment variables, the password database and
 * user-dirs.dirs, falling back to fixed defaults. Environment reads go through trustedEnv, which
 * returns empty in a privileged process. absoluteEnv also drops relative values, so a variable set
 * to "foo" counts as unset. User paths build on home() and the XDG homes, and system paths are
 * re-rooted under rootPrefix() by systemPath. Nothing is cached: each call reads the environment
 * and files again.
 */
#include "common/Paths.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace hv::Paths {

bool isPrivileged() {
    // AT_SECURE stays set after the program drops or completes its identity change (setuid(0) makes
    // real == effective), which a uid comparison alone would miss.
    if (getauxval(AT_SECURE) != 0)
        return true;
    return getuid() != geteuid() || getgid() != getegid();
}

std::string trustedEnv(const char* name) {
    if (isPrivileged())
        return {};
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

namespace {

fs::path passwordHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the limit is indeterminate, and a 16384-byte buffer is used instead. A
    // failed lookup returns an empty path, which home() treats as absent.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

fs::path absoluteEnv(const char* name) {
    fs::path p = trustedEnv(name);
    return p.is_absolute() ? p : fs::path();
}

fs::path systemPath(std::string_view absolute) {
    fs::path root = rootPrefix();
    fs::path rel = fs::path(absolute).relative_path();
    // relative_path drops the leading "/", so "/etc/halvern" with prefix "/tmp/r" becomes
    // "/tmp/r/etc/halvern", and with no prefix it stays "/etc/halvern".
    return root.empty() ? fs::path("/") / rel : root / rel;
}

} // namespace

fs::path home() {
    if (fs::path h = absoluteEnv("HOME"); !h.empty())
        return h;
    if (fs::path h = passwordHome(); !h.empty())
        return h;
    // Last resort when neither HOME nor the password entry gives a folder, usually "/tmp".
    return tempDir();
}

fs::path rootPrefix() {
    return absoluteEnv("HALVERN_ROOT_PREFIX");
}

fs::path configHome() {
    if (fs::path p = absoluteEnv("XDG_CONFIG_HOME"); !p.empty())
        return p;
    return home() / ".config";
}
fs::path dataHome() {
    if (fs::path p = absoluteEnv("XDG_DATA_HOME"); !p.empty())
        return p;
    return home() / ".local" / "share";
}
fs::path stateHome() {
    if (fs::path p = absoluteEnv("XDG_STATE_HOME"); !p.empty())
        return p;
    return home() / ".local" / "state";
}
fs::path settingsFile() {
    return configHome() / "Halvern" / "settings.json";
}
fs::path autostartDir() {
    return configHome() / "autostart";
}

fs::path logsRoot() {
    return stateHome() / "Halvern" / "logs";
}
fs::path logsDir(std::string_view program) {
    return logsRoot() / fs::path(program);
}
fs::path dataDir() {
    return dataHome() / "Halvern";
}
fs::path resetIpv6Script() {
    return dataDir() / "reset_ipv6.sh";
}

namespace {
// The folder user-dirs.dirs names, or empty.
fs::path namedUserDir(std::string_view name) {
    // Lines of the form XDG_<NAME>_DIR="$HOME/Folder" or XDG_<NAME>_DIR="/absolute/folder", as
    // xdg-user-dirs-update writes them; the last one of a name counts, as when the shell reads it.
    const std::string key = "XDG_" + std::string(name) + "_DIR=";
    std::ifstream in(configHome() / "user-dirs.dirs");
    std::string line;
    fs::path found;
    while (std::getline(in, line)) {
        // Prefix test: only lines starting exactly with the key count, so indented or commented
        // lines are skipped.
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        // Only double-quoted values are read, and an unquoted or empty-quoted value is skipped.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        // "$HOME" must end the value or be followed by "/", so "$HOMEDIR/x" is not expanded and,
        // being relative, is ignored. "$HOME/Desktop" yields "/Desktop", then "Desktop", giving
        // home()/Desktop.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            found = home() / fs::path(value.substr(5)).relative_path();
        else if (fs::path(value).is_absolute())
            found = value;
    }
    // A bare "$HOME" gives home() with a trailing separator, so has_filename() is false and the
    // parent is taken. "/" and an empty result stay as they are.
    found = found.lexically_normal();
    // "$HOME" and "/x/" name folders, not something inside them.
    if (!found.has_filename() && found != found.root_path())
        found = found.parent_path();
    return found;
}
} // namespace

fs::path userDir(std::string_view name) {
    fs::path named = namedUserDir(name);
    return named.empty() ? home() : named;
}

fs::path desktopDir() {
    fs::path desktop = namedUserDir("DESKTOP");
    if (desktop.empty())
        desktop = home() / "Desktop"; // xdg-user-dir's own default for the desktop
    std::error_code ec;
    // A named or default folder that does not exist falls back to home().
    return fs::is_directory(desktop, ec) ? desktop : home();
}
fs::path desktopLogsZip() {
    return desktopDir() / "Halvern-Logs.zip";
}
fs::path documentsDir() {
    return userDir("DOCUMENTS");
}
fs::path downloadsDir() {
    return userDir("DOWNLOAD");
}
fs::path downloadedPackage(std::string_view version) {
    return downloadsDir() / ("Halvern-" + std::string(version) + ".deb");
}

fs::path wireguardConfigDir() {
    return systemPath("/etc/halvern");
}
fs::path wireguardConfig() {
    return wireguardConfigDir() / "hv0.conf";
}
fs::path wireguardRunDir() {
    return systemPath("/var/run/wireguard");
}
fs::path wireguardRunFile() {
    return wireguardRunDir() / "hv0.name";
}
fs::path wireguardOwnerFile() {
    return wireguardRunDir() / "hv0.owner";
}
fs::path tunnelLockFile() {
    return wireguardRunDir() / "hv0.lock";
}
fs::path resolverBackupDir() {
    return systemPath("/var/lib/halvern");
}
fs::path resolverStateFile() {
    return resolverBackupDir() / "hv0.dns";
}

fs::path executablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // Empty when /proc/self/exe cannot be read.
    return ec ? fs::path() : p;
}

fs::path executableDir() {
    return executablePath().parent_path();
}

fs::path libexecDir() {
    if (fs::path p = absoluteEnv("HALVERN_LIBEXEC_DIR"); !p.empty())
        return p;
    fs::path dir = executableDir();
    // A tool in /usr/libexec/halvern gets that folder itself, and a program in /usr/bin gets
    // /usr/libexec/halvern.
    if (dir.filename() == "halvern" && dir.parent_path().filename() == "libexec")
        return dir;
    return (dir.parent_path() / "libexec" / "halvern").lexically_normal();
}

fs::path modulesDir() {
    if (fs::path p = absoluteEnv("HALVERN_MODULES_DIR"); !p.empty())
        return p;
    fs::path dir = executableDir();
    // Stepping out of libexec/halvern makes both layouts meet: /usr/libexec/halvern and /usr/bin
    // each give /usr/lib/halvern.
    if (dir.filename() == "halvern" && dir.parent_path().filename() == "libexec")
        dir = dir.parent_path();
    return (dir.parent_path() / "lib" / "halvern").lexically_normal();
}

fs::path tempDir() {
    if (fs::path p = absoluteEnv("TMPDIR"); !p.empty())
        return p;
    return "/tmp";
}

} // namespace hv::Paths
