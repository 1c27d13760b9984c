#include "tools/helper/WireguardConfigChecker.h"

#include "common/Base64.h"
#include "common/IpLiteral.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace hv {

namespace {

using Verdict = WireguardConfigChecker::Verdict;

Verdict refuse(std::string reason) {
    return Verdict{false, std::move(reason)};
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// Decimal digits only, no sign, no blanks, at most `maxDigits`, value within [low, high].
std::optional<long> number(std::string_view text, std::size_t maxDigits, long low, long high) {
    if (text.empty() || text.size() > maxDigits) {
        return std::nullopt;
    }
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

bool isIpv4(std::string_view text) {
    return text.size() <= 15 && isIPv4Literal(text);
}

bool isIpv6(std::string_view text) {
    return text.size() <= 45 && isIPv6Literal(text);
}

// "ip" or "ip/prefix".
bool isCidr(std::string_view text) {
    auto slash = text.find('/');
    std::string_view ip = text.substr(0, slash);
    if (isIpv4(ip)) {
        return slash == std::string_view::npos || number(text.substr(slash + 1), 2, 0, 32).has_value();
    }
    if (isIpv6(ip)) {
        return slash == std::string_view::npos || number(text.substr(slash + 1), 3, 0, 128).has_value();
    }
    return false;
}

// Comma-separated list of items, blanks allowed around the commas.
bool isList(std::string_view text, bool (*item)(std::string_view)) {
    if (text.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view entry =
            trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (!item(entry)) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// "a.b.c.d:port" or "[v6]:port".
bool isEndpoint(std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    if (!number(text.substr(colon + 1), 5, 1, 65535)) {
        return false;
    }
    std::string_view host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return isIpv6(host.substr(1, host.size() - 2));
    }
    return isIpv4(host);
}

bool hasSpaceInside(std::string_view value) {
    return value.find_first_of(" \t") != std::string_view::npos;
}

struct KeyRule {
    bool required;
    bool (*valid)(std::string_view);
};

bool validKey(std::string_view v) {
    return WireguardConfigChecker::isWireguardKey(v);
}
// The tunnel's own addresses are hosts: a range would give the tunnel a whole network's route and
// take it from the machine's other links.
bool validAddressList(std::string_view v) {
    return isList(v, isHostAddress);
}
bool validRangeList(std::string_view v) {
    return isList(v, isCidr);
}
bool validEndpoint(std::string_view v) {
    return !hasSpaceInside(v) && isEndpoint(v);
}
bool validKeepalive(std::string_view v) {
    return number(v, 5, 0, 65535).has_value();
}

const std::map<std::string, KeyRule>& rulesFor(const std::string& section) {
    static const std::map<std::string, KeyRule> interfaceRules = {
        {"privatekey", {true, validKey}},
        {"address", {true, validAddressList}},
    };
    static const std::map<std::string, KeyRule> peerRules = {
        {"publickey", {true, validKey}},
        {"allowedips", {false, validRangeList}},
        {"endpoint", {false, validEndpoint}},
        {"persistentkeepalive", {false, validKeepalive}},
    };
    return section == "interface" ? interfaceRules : peerRules;
}

} // namespace

bool WireguardConfigChecker::isIpLiteral(std::string_view text) {
    return isIpv4(text) || isIpv6(text);
}

bool WireguardConfigChecker::isWireguardKey(std::string_view text) {
    if (text.size() != 44 || text.back() != '=' || text[42] == '=') {
        return false;
    }
    auto bytes = base64Decode(text);
    return bytes && bytes->size() == 32;
}

Verdict WireguardConfigChecker::check(std::string_view configuration) {
    if (configuration.size() > kMaxConfigurationBytes) {
        return refuse("configuration too large");
    }
    for (char c : configuration) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u >= 0x7f) {
            return refuse("control or non-ASCII character");
        }
    }

    std::string section;        // "" before the first header
    std::set<std::string> seen; // keys of the current section
    int interfaces = 0;
    int peers = 0;
    std::size_t lineNumber = 0;

    auto closeSection = [&]() -> std::optional<Verdict> {
        if (section.empty()) {
            return std::nullopt;
        }
        for (const auto& [key, rule] : rulesFor(section)) {
            if (rule.required && !seen.count(key)) {
                return refuse("[" + section + "] lacks " + key);
            }
        }
        return std::nullopt;
    };

    std::size_t start = 0;
    while (start <= configuration.size()) {
        std::size_t end = configuration.find('\n', start);
        if (end == std::string_view::npos) {
            end = configuration.size();
        }
        std::string_view line = trim(configuration.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";

        if (line.front() == '[') {
            if (auto bad = closeSection()) {
                return *bad;
            }
            std::string name = lower(line);
            if (name == "[interface]") {
                if (interfaces > 0 || peers > 0) {
                    return refuse(where + "[Interface] must come once, first");
                }
                ++interfaces;
                section = "interface";
            } else if (name == "[peer]") {
                if (interfaces == 0) {
                    return refuse(where + "[Peer] before [Interface]");
                }
                ++peers;
                section = "peer";
            } else {
                return refuse(where + "unknown section");
            }
            seen.clear();
            continue;
        }

        if (section.empty()) {
            return refuse(where + "setting outside a section");
        }
        auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            return refuse(where + "not a setting");
        }
        std::string key = lower(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        const auto& rules = rulesFor(section);
        auto rule = rules.find(key);
        if (rule == rules.end()) {
            // Name it only when it looks like a setting name, so a pasted key never reaches the log.
            bool plainName = key.size() <= 24 && std::all_of(key.begin(), key.end(), [](char c) {
                                 return std::islower(static_cast<unsigned char>(c));
                             });
            return refuse(where + "setting not allowed in [" + section + "]" + (plainName ? ": " + key : ""));
        }
        if (!seen.insert(key).second) {
            return refuse(where + "repeated setting " + key);
        }
        if (!rule->second.valid(value)) {
            return refuse(where + "invalid value for " + key);
        }
    }
    if (auto bad = closeSection()) {
        return *bad;
    }
    if (interfaces != 1 || peers < 1) {
        return refuse("needs one [Interface] and at least one [Peer]");
    }
    return Verdict{true, {}};
}

} // namespace hv
