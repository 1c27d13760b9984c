/*
 * Reads the IPv6 state of each non-loopback interface from a filesystem tree rooted at root_ and
 * changes it through the per-interface sysctl files under proc/sys/net/ipv6/conf. services() first
 * collects interface names, global addresses from if_inet6 and default routers from ipv6_route. It
 * then reads each interface's flags and sysctls to pick one of four methods. Each setter calls
 * checkInterface first. writeSysctls writes only the sysctls that differ from the wanted method,
 * and setV6Manual then passes address and route changes to the command runner.
 */
#include "platform/NetworkServicesSysfs.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace hv {

namespace fs = std::filesystem;

namespace {
// Returns nullopt both when the file cannot be opened and when it is empty; only the first line is
// read, which is all a sysctl or sysfs attribute holds.
std::optional<std::string> readFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

// Base 0 lets one parser read both kinds of file: sysfs flags carry a 0x prefix and are read as
// hex, sysctls are plain decimal. Returns nullopt when the text has no leading number or the
// number does not fit in a long.
std::optional<long> readNumber(const fs::path& path) {
    const auto line = readFirstLine(path);
    if (!line) {
        return std::nullopt;
    }
    try {
        return std::stol(*line, nullptr, 0);
    } catch (...) {
        return std::nullopt;
    }
}

// "20010db8000000000000000000000001" -> "2001:db8::1"
std::optional<std::string> hexToIPv6(const std::string& hex) {
    // Anything but exactly 32 hex digits, the width procfs uses for one address, is refused.
    if (hex.size() != 32) {
        return std::nullopt;
    }
    in6_addr address{};
    for (int i = 0; i < 16; ++i) {
        try {
            // Each pair of hex digits is one of the 16 address bytes, in network order; a pair
            // that does not start with a hex digit drops the whole address.
            address.s6_addr[i] = static_cast<unsigned char>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
        } catch (...) {
            return std::nullopt;
        }
    }
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop writes the compressed text form, so runs of zero groups collapse to "::".
    if (!inet_ntop(AF_INET6, &address, text, sizeof text)) {
        return std::nullopt;
    }
    return std::string(text);
}

struct InterfaceAddress {
    std::string address;
    int prefixLength;
};
} // namespace

NetworkServicesSysfs::NetworkServicesSysfs(fs::path root, CommandRunner runner)
    : root_(std::move(root)), runner_(std::move(runner)) {}

// The name is joined into the path as given, which is why the setters check it before writing
// anything.
fs::path NetworkServicesSysfs::confDir(const std::string& name) const {
    return root_ / "proc/sys/net/ipv6/conf" / name;
}

std::optional<std::vector<NetworkService>> NetworkServicesSysfs::services() {
    std::error_code ec;
    const fs::path netDir = root_ / "sys/class/net";
    // Without a sys/class/net folder the tree cannot be read at all, and that is reported as
    // nullopt rather than as an empty list.
    if (!fs::is_directory(netDir, ec)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(netDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "lo") {
            names.push_back(name);
        }
    }
    // Sorting makes the list order independent of the order in which the directory is iterated.
    std::sort(names.begin(), names.end());

    // Global addresses per interface (/proc/net/if_inet6: address, index, prefix, scope, flags, name).
    std::map<std::string, std::vector<InterfaceAddress>> globalAddresses;
    {
        std::ifstream in(root_ / "proc/net/if_inet6");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string hex, index, prefix, scope, flags, name;
            // Scope "00" is global scope, so an interface with only fe80:: addresses counts as
            // having none; lines with fewer than six fields are skipped.
            if (!(fields >> hex >> index >> prefix >> scope >> flags >> name) || scope != "00") {
                continue;
            }
            const auto address = hexToIPv6(hex);
            const auto prefixLength =
                address ? std::optional<long>(std::strtol(prefix.c_str(), nullptr, 16)) : std::nullopt;
            if (address && prefixLength && *prefixLength >= 0 && *prefixLength <= 128) {
                globalAddresses[name].push_back({*address, static_cast<int>(*prefixLength)});
            }
        }
    }
    // Default routers per interface (/proc/net/ipv6_route: destination, length, source, length,
    // next hop, metric, references, use, flags, name).
    std::map<std::string, std::string> routers;
    {
        std::ifstream in(root_ / "proc/net/ipv6_route");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string destination, destinationLength, source, sourceLength, nextHop, metric, refs, use,
                flags, name;
            if (!(fields >> destination >> destinationLength >> source >> sourceLength >> nextHop >> metric >>
                  refs >> use >> flags >> name)) {
                continue;
            }
            // Only default routes count: an all-zero destination of length 00 with a real next
            // hop; an on-link default with an all-zero next hop names no router.
            if (destination != std::string(32, '0') || destinationLength != "00" ||
                nextHop == std::string(32, '0')) {
                continue;
            }
            // For each interface the first default route in file order wins; later ones are
            // ignored.
            if (const auto router = hexToIPv6(nextHop); router && !routers.count(name)) {
                routers[name] = *router;
            }
        }
    }

    std::vector<NetworkService> result;
    for (const auto& name : names) {
        NetworkService service;
        service.name = name;
        service.identifier = name;
        // Bit 0 of the flags value is IFF_UP: "0x1003" gives 4099 & 1 = 1, so the interface is
        // enabled. An unreadable flags file reads as 0, which is disabled.
        service.enabled = (readNumber(netDir / name / "flags").value_or(0) & 0x1) != 0; // IFF_UP
        // An interface without an IPv6 conf folder keeps the service's default-constructed ipv6
        // value instead of one of the four methods.
        if (fs::is_directory(confDir(name), ec)) {
            NetworkServiceIPv6 ipv6;
            const auto& addresses = globalAddresses[name];
            // The checks run in order, so disabled wins first and autoconfiguration second:
            // accept_ra 2 with autoconf 1 is Automatic even when a global address is also held.
            // Missing sysctl files read as 0.
            if (readNumber(confDir(name) / "disable_ipv6").value_or(0) == 1) {
                ipv6.configMethod = "Off";
            } else if (readNumber(confDir(name) / "accept_ra").value_or(0) >= 1 &&
                       readNumber(confDir(name) / "autoconf").value_or(0) == 1) {
                ipv6.configMethod = "Automatic";
            } else if (!addresses.empty()) {
                // Every global address from if_inet6 is listed, with each prefix at the same index
                // as its address.
                ipv6.configMethod = "Manual";
                for (const auto& address : addresses) {
                    ipv6.addresses.push_back(address.address);
                    ipv6.prefixLengths.push_back(address.prefixLength);
                }
                if (const auto it = routers.find(name); it != routers.end()) {
                    ipv6.router = it->second;
                }
            } else {
                // IPv6 is enabled, but there is no autoconfiguration and no global address.
                ipv6.configMethod = "LinkLocal";
            }
            service.ipv6 = std::move(ipv6);
        }
        result.push_back(std::move(service));
    }
    return result;
}

// Returns an empty string only when name is a single path component that has both a sysfs entry
// and an IPv6 conf folder; otherwise returns the message the setter passes back.
std::string NetworkServicesSysfs::checkInterface(const std::string& name) const {
    // The name comes from a script's arguments: it must be one interface, never a path.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return "not a network service name: " + name;
    }
    std::error_code ec;
    if (!fs::is_directory(root_ / "sys/class/net" / name, ec) || !fs::is_directory(confDir(name), ec)) {
        return "no such network service with IPv6: " + name;
    }
    return {};
}

// A failed open also leaves the stream failed, so the one check after flush covers both a missing
// file and a refused write, such as a write without root.
std::string NetworkServicesSysfs::writeSysctl(const std::string& name, const char* key, const char* value) {
    std::ofstream out(confDir(name) / key);
    out << value << "\n";
    out.flush();
    if (!out) {
        return "cannot write " + (confDir(name) / key).string();
    }
    return {};
}

// Only what the method needs is written: an interface that has it already keeps its own values (a
// router-advertisement setting of 2 stays 2), and putting back what a user's interface has anyway
// needs no root.
std::string NetworkServicesSysfs::writeSysctls(const std::string& name, bool autoconf) {
    const fs::path conf = confDir(name);
    std::vector<std::pair<const char*, const char*>> values;
    // An unreadable disable_ipv6 counts as disabled, so a write of 0 is still tried and its error
    // is reported.
    if (readNumber(conf / "disable_ipv6").value_or(1) != 0) {
        values.emplace_back("disable_ipv6", "0");
    }
    const bool acceptsRa = readNumber(conf / "accept_ra").value_or(0) >= 1;
    const bool autoconfigures = readNumber(conf / "autoconf").value_or(0) == 1;
    if (autoconf) {
        if (!acceptsRa) {
            values.emplace_back("accept_ra", "1");
        }
        if (!autoconfigures) {
            values.emplace_back("autoconf", "1");
        }
    } else if (acceptsRa && autoconfigures) {
        values.emplace_back("accept_ra", "0");
        values.emplace_back("autoconf", "0");
    }
    // Writing stops at the first failure; values written before it stay in place.
    for (const auto& [key, value] : values) {
        if (auto error = writeSysctl(name, key, value); !error.empty()) {
            return error;
        }
    }
    return {};
}

std::string NetworkServicesSysfs::setV6Automatic(const std::string& name) {
    if (auto error = checkInterface(name); !error.empty()) {
        return error;
    }
    return writeSysctls(name, true);
}

std::string NetworkServicesSysfs::setV6LinkLocal(const std::string& name) {
    if (auto error = checkInterface(name); !error.empty()) {
        return error;
    }
    return writeSysctls(name, false);
}

std::string NetworkServicesSysfs::setV6Manual(const std::string& name, const std::string& address,
                                              int prefixLength, const std::string& router) {
    if (auto error = checkInterface(name); !error.empty()) {
        return error;
    }
    if (auto error = manualV6Error(address, prefixLength, router, false); !error.empty()) {
        return error;
    }
    // Autoconfiguration is off before any address is added; when address and router are both
    // empty, this step is the whole change.
    if (auto error = writeSysctls(name, false); !error.empty()) {
        return error;
    }
    // The runner is needed only when there is an address or a router to set, so a Manual request
    // with both empty works without one.
    if ((!address.empty() || !router.empty()) && !runner_) {
        return "cannot set addresses without a command runner";
    }
    if (!address.empty()) {
        // "replace" adds the address or updates an existing one, so repeating the same call does
        // not fail on an entry that is already there.
        if (auto error = runner_({"ip", "-6", "address", "replace",
                                  address + "/" + std::to_string(prefixLength), "dev", name});
            !error.empty()) {
            return error;
        }
    }
    if (!router.empty()) {
        // The route is added after the address, once the interface holds its new prefix; "replace"
        // overwrites a matching default route instead of failing on it.
        if (auto error = runner_({"ip", "-6", "route", "replace", "default", "via", router, "dev", name});
            !error.empty()) {
            return error;
        }
    }
    return {};
}

} // namespace hv
