/*
 * Identifies the running system from the os-release assignment file and uname, for texts people
 * read, header tokens and version numbers. The file is parsed into a key map of unquoted values.
 * Missing fields fall back to fixed names or to the kernel release.
 */
#include "common/SystemInfo.h"

#include <cctype>
#include <fstream>
#include <map>
#include <string_view>
#include <sys/utsname.h>

namespace hv {

namespace {

// Reads up to three dot-separated digit runs and stops at the first other character: "6.1.0-18"
// gives 6.1.0 and "12" gives 12.0.0. A run stops growing at 100000, which keeps the int from
// overflowing.
OsVersion parseNumbers(std::string_view text) {
    OsVersion v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t i = 0;
    for (int* part : parts) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            break;
        int n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000)
            n = n * 10 + (text[i++] - '0');
        *part = n;
        if (i >= text.size() || text[i] != '.')
            break;
        ++i;
    }
    return v;
}

// One value of an os-release assignment: quoted in '' or "" (backslash escapes in ""), or bare.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // A backslash is dropped only when a character other than the closing quote follows
            // it, so "a\"b" gives a"b.
            if (value[i] == '\\' && i + 2 < value.size())
                ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

std::map<std::string, std::string> readAssignments(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        // Comment lines and lines without '=' are skipped. A repeated key keeps its last value.
        if (line.empty() || line.front() == '#' || equals == std::string::npos)
            continue;
        values[line.substr(0, equals)] = unquote(std::string_view(line).substr(equals + 1));
    }
    return values;
}

std::string kernelRelease() {
    utsname u{};
    // Gives an empty string when uname fails.
    return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::string tokenPart(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out += (std::isalnum(c) || c == '.' || c == '_' || c == '-') ? static_cast<char>(c) : '_';
    return out;
}

} // namespace

OsRelease osReleaseFrom(const std::filesystem::path& file) {
    auto values = readAssignments(file);
    OsRelease os;
    // operator[] yields an empty string for a missing key, so an absent key and an empty value
    // both take the fallback.
    os.id = values["ID"].empty() ? "linux" : values["ID"];
    os.name = values["NAME"].empty() ? "Linux" : values["NAME"];
    os.version = values["VERSION_ID"].empty() ? values["VERSION_CODENAME"] : values["VERSION_ID"];
    return os;
}

const OsRelease& operatingSystem() {
    static const OsRelease os = [] {
        std::error_code ec;
        const std::filesystem::path file =
            std::filesystem::exists("/etc/os-release", ec) ? "/etc/os-release" : "/usr/lib/os-release";
        OsRelease found = osReleaseFrom(file);
        if (found.version.empty())
            found.version = kernelRelease();
        return found;
    }();
    return os;
}

std::string systemName(const OsRelease& os) {
    return os.version.empty() ? os.name : os.name + " " + os.version;
}

std::string systemToken(const OsRelease& os) {
    // Characters outside the token set become '_', so version "22.04 LTS" gives
    // "ubuntu-22.04_LTS".
    return os.version.empty() ? tokenPart(os.id) : tokenPart(os.id) + "-" + tokenPart(os.version);
}

OsVersion operatingSystemVersion() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            OsVersion v = parseNumbers(readAssignments(file)["VERSION_ID"]);
            // A major of 0 counts as no usable version, so the next file and then the kernel
            // release are tried.
            if (v.major != 0)
                return v;
        }
    }
    return parseNumbers(kernelRelease());
}

std::string hardwareName() {
    utsname u{};
    if (::uname(&u) != 0 || u.machine[0] == '\0')
        return "unknown";
    return u.machine;
}

} // namespace hv
