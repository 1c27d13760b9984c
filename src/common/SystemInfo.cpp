#include "common/SystemInfo.h"

#include <cstdio>
#include <fstream>
#include <string_view>
#include <sys/utsname.h>

namespace hv {

namespace {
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
} // namespace

OsVersion osVersionFromOsRelease(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VERSION_ID="))
            continue;
        std::string_view value(line);
        value.remove_prefix(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        return parseNumbers(value);
    }
    return {};
}

OsVersion operatingSystemVersion() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            OsVersion v = osVersionFromOsRelease(file);
            if (v.major != 0)
                return v;
        }
    }
    utsname u{};
    if (::uname(&u) == 0)
        return parseNumbers(u.release);
    return {};
}

std::string osVersionText(const OsVersion& v) {
    return std::to_string(v.major) + std::to_string(v.minor) + std::to_string(v.patch);
}

std::string hardwareName() {
    utsname u{};
    if (::uname(&u) != 0 || u.machine[0] == '\0')
        return "unknown";
    return u.machine;
}

} // namespace hv
