/*
 * Reads a WireGuard configuration line by line and accepts it only when its sections, keys and
 * values fit a fixed allow-list. check first refuses oversized text and any byte outside printable
 * ASCII except the line feed. It then walks the lines, keeping the current section and the keys
 * seen in it. Each new header closes the previous section, which must hold its required keys. Each
 * value goes to the check its key's rule names; these wrap a WireguardValues reading and return
 * its refusal text. The first refusal ends the walk, and its reason carries the line number.
 */
#include "tools/helper/WireguardConfigChecker.h"

#include "common/WireguardValues.h"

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

// Strips only spaces and tabs. No carriage return can reach here, because check refuses every
// control byte except the line feed.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Lowers byte by byte. The cast to unsigned char keeps tolower defined for every byte value.
std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// Why the value is refused, or nothing. Each value is read by the reading the application and the
// tunnel verbs use.
using ValueCheck = std::optional<std::string> (*)(std::string_view);

// Turns a Parsed reading into a ValueCheck answer: nothing when the reading succeeded, otherwise
// its refusal text.
template <typename T> std::optional<std::string> refusalOf(const Parsed<T>& parsed) {
    return parsed ? std::nullopt : std::optional<std::string>(parsed.refusal);
}

// Whether the section must contain the key, and which check reads its value.
struct KeyRule {
    bool required;
    ValueCheck check;
};

std::optional<std::string> checkKey(std::string_view v) {
    return refusalOf(WireguardValues::key(v));
}
// The tunnel's own addresses are hosts: a range would give the tunnel a whole network's route and
// take it from the machine's other links.
std::optional<std::string> checkAddressList(std::string_view v) {
    return refusalOf(WireguardValues::list(v, WireguardValues::tunnelAddress));
}
std::optional<std::string> checkRangeList(std::string_view v) {
    return refusalOf(WireguardValues::list(v, WireguardValues::addressPrefix));
}
std::optional<std::string> checkEndpoint(std::string_view v) {
    return refusalOf(WireguardValues::endpoint(v));
}
std::optional<std::string> checkKeepalive(std::string_view v) {
    return refusalOf(WireguardValues::keepalive(v));
}

// Takes a lowered section name. Any name other than "interface" gets the peer rules, and check
// only ever sets "interface" or "peer".
const std::map<std::string, KeyRule>& rulesFor(const std::string& section) {
    static const std::map<std::string, KeyRule> interfaceRules = {
        {"privatekey", {true, checkKey}},
        {"address", {true, checkAddressList}},
    };
    static const std::map<std::string, KeyRule> peerRules = {
        {"publickey", {true, checkKey}},
        {"allowedips", {false, checkRangeList}},
        {"endpoint", {false, checkEndpoint}},
        {"persistentkeepalive", {false, checkKeepalive}},
    };
    return section == "interface" ? interfaceRules : peerRules;
}

} // namespace

bool WireguardConfigChecker::isIpLiteral(std::string_view text) {
    return static_cast<bool>(WireguardValues::ipAddress(text));
}

bool WireguardConfigChecker::isWireguardKey(std::string_view text) {
    return static_cast<bool>(WireguardValues::key(text));
}

Verdict WireguardConfigChecker::check(std::string_view configuration) {
    if (configuration.size() > kMaxConfigurationBytes) {
        return refuse("configuration too large");
    }
    for (char c : configuration) {
        auto u = static_cast<unsigned char>(c);
        // Tab is 0x09, so it is refused as well, and only spaces may surround names and values.
        // The carriage returns of CRLF text fail here too.
        if ((u < 0x20 && c != '\n') || u >= 0x7f) {
            return refuse("control or non-ASCII character");
        }
    }

    std::string section;        // "" before the first header
    std::set<std::string> seen; // keys of the current section
    int interfaces = 0;
    int peers = 0;
    std::size_t lineNumber = 0;

    // Runs at each new header and once at the end. A [Peer] holding only Endpoint is refused as
    // "[peer] lacks publickey", with the section name lowered.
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
    // The <= lets a last line without a line feed be read. For "a\nb", start goes 0, then 2, then
    // 4, which ends the loop; "a\n" ends with one empty line, which is skipped.
    while (start <= configuration.size()) {
        std::size_t end = configuration.find('\n', start);
        if (end == std::string_view::npos) {
            end = configuration.size();
        }
        std::string_view line = trim(configuration.substr(start, end - start));
        start = end + 1;
        // Blank lines are counted too, so the numbers in refusals match the text.
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";

        if (line.front() == '[') {
            if (auto bad = closeSection()) {
                return *bad;
            }
            // The whole trimmed line is compared, so "[ Peer ]" with inner spaces is an unknown
            // section.
            std::string name = lower(line);
            if (name == "[interface]") {
                // A second [Interface], or one that comes after any [Peer], is refused.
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
            // Keys are tracked per section, so each [Peer] may carry its own PublicKey.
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
        // The key is lowered before lookup, so "PrivateKey" and "privatekey" are one setting, and
        // a repeat in another case is still caught.
        std::string key = lower(trim(line.substr(0, eq)));
        // Only the first '=' splits the line, so the '=' padding at the end of a base64 key stays
        // in the value.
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
        // insert reports false for a key already seen in this section.
        if (!seen.insert(key).second) {
            return refuse(where + "repeated setting " + key);
        }
        if (auto refusal = rule->second.check(value)) {
            return refuse(where + "invalid value for " + key + ": " + *refusal);
        }
    }
    // The last section has no header after it, so it is closed here.
    if (auto bad = closeSection()) {
        return *bad;
    }
    // The header checks keep interfaces at 0 or 1. This refuses text with no section at all (empty
    // or blank lines only).
    if (interfaces != 1 || peers < 1) {
        return refuse("needs one [Interface] and at least one [Peer]");
    }
    return Verdict{true, {}};
}

} // namespace hv
