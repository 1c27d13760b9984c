/*
 * Parses wg-quick's configuration text line by line into a TunnelConfiguration. The current
 * section is kept, and each setting is dispatched as "section/key". WireguardValues checks each
 * value, and any refusal throws a ConfigurationError that names the file and the setting but never
 * the value. read loads the whole file and hands it to parse. routesAll and routes derive, from
 * the peers' allowed networks, what wg-quick would route.
 */
#include "tools/helper/wgquick/TunnelConfiguration.h"

#include "common/WireguardValues.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace hv::wgquick {

namespace {

// All blanks give an empty string; otherwise the span is inclusive of the last non-blank, e.g. "
// ab " gives first 2, last 3, length 2.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\v\f");
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

TunnelConfiguration TunnelConfiguration::read(const std::filesystem::path& file) {
    // Read in binary, so the text reaches parse byte for byte; the '\r' of CRLF lines is trimmed
    // per line.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ConfigurationError("cannot read " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), file.string());
}

TunnelConfiguration TunnelConfiguration::parse(const std::string& text, const std::string& fileName) {
    TunnelConfiguration config;
    std::string section;
    bool sawInterface = false;
    // The value's own refusal says what is wrong with it without repeating what was written.
    auto fail = [&](const std::string& what, const std::string& refusal) {
        throw ConfigurationError(what + " in " + fileName + ": " + refusal);
    };
    auto key32 = [&](const std::string& value, const char* name) {
        auto bytes = WireguardValues::key(value);
        if (!bytes) {
            fail(std::string(name) + " is not a WireGuard key", bytes.refusal);
        }
        return *bytes;
    };
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        // Everything from the first '#' is dropped before trimming: "PublicKey = abc= # peer"
        // becomes "PublicKey = abc=".
        const std::string line = trim(std::string_view(raw).substr(0, raw.find('#')));
        if (line.empty()) {
            continue;
        }
        // Section names compare in lower case ("[Peer]" matches "[peer]"). Each [peer] appends an
        // empty PeerSettings, which the peer settings after it fill through peers.back(). A
        // repeated [Interface] only resumes that section.
        if (line.front() == '[' && line.back() == ']') {
            section = lower(line);
            if (section == "[interface]") {
                sawInterface = true;
            } else if (section == "[peer]") {
                config.peers.emplace_back();
            } else {
                throw ConfigurationError("unsupported section " + line);
            }
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            // Only the file is named, not the line, which could hold a key.
            throw ConfigurationError("not a setting in " + fileName);
        }
        // The split is at the first '=', so a key's trailing '=' padding stays in the value:
        // "PrivateKey = abc=" gives "privatekey" and "abc=".
        const std::string key = lower(trim(std::string_view(line).substr(0, equals)));
        const std::string value = trim(std::string_view(line).substr(equals + 1));
        // Before any section, `where` is "/key", which matches no case and is reported under "no
        // section"; peer settings match only under [peer], so peers.back() always exists when they
        // are used.
        const std::string where = section + "/" + key;
        if (where == "[interface]/privatekey") {
            // A repeated PrivateKey replaces the earlier one, while repeated Address and
            // AllowedIPs lines add up.
            config.privateKey = key32(value, "PrivateKey");
        } else if (where == "[interface]/address") {
            // Any prefix, as wg-quick gives the link its network; HalvernHelper's checker has already
            // narrowed what it hands over to single hosts.
            auto addresses = WireguardValues::list(value, WireguardValues::addressPrefix);
            if (!addresses) {
                fail("Address is not a list of IP addresses", addresses.refusal);
            }
            config.addresses.insert(config.addresses.end(), addresses->begin(), addresses->end());
        } else if (where == "[peer]/publickey") {
            config.peers.back().publicKey = key32(value, "PublicKey");
        } else if (where == "[peer]/allowedips") {
            auto ranges = WireguardValues::list(value, WireguardValues::addressPrefix);
            if (!ranges) {
                fail("AllowedIPs is not a list of IP networks", ranges.refusal);
            }
            for (const auto& range : *ranges) {
                config.peers.back().allowedIps.push_back(range.network());
            }
        } else if (where == "[peer]/endpoint") {
            auto endpoint = WireguardValues::endpoint(value);
            if (!endpoint) {
                fail("Endpoint is not an IP address and port", endpoint.refusal);
            }
            // A later Endpoint in the same peer replaces both host and port.
            config.peers.back().endpoint = endpoint->host;
            config.peers.back().endpointPort = endpoint->port;
        } else if (where == "[peer]/persistentkeepalive") {
            auto seconds = WireguardValues::keepalive(value);
            if (!seconds) {
                fail("PersistentKeepalive is not a number of seconds", seconds.refusal);
            }
            config.peers.back().persistentKeepalive = *seconds;
        } else {
            // A name only when it looks like one: a pasted key must not reach the helper's log.
            const bool named =
                !key.empty() && key.size() <= 24 &&
                std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
            // "mtu" or "dns" is named; a key with digits, other signs or over 24 letters is
            // reported only as "setting".
            throw ConfigurationError("unsupported setting " + (named ? key : std::string("setting")) +
                                     " in " + (section.empty() ? std::string("no section") : section));
        }
    }
    // Checked after the whole text, since sections may come in any order.
    if (!sawInterface) {
        throw ConfigurationError("no [Interface] in " + fileName);
    }
    for (const auto& peer : config.peers) {
        // An empty publicKey marks a peer whose PublicKey was never set, because key32 returns the
        // key's bytes and a WireGuard key is 32 bytes.
        if (peer.publicKey.empty()) {
            throw ConfigurationError("a [Peer] without PublicKey in " + fileName);
        }
    }
    return config;
}

bool TunnelConfiguration::routesAll(int family) const {
    for (const auto& peer : peers) {
        for (const auto& allowed : peer.allowedIps) {
            if (allowed.family == family && allowed.length == 0) {
                return true;
            }
        }
    }
    return false;
}

std::vector<IpPrefix> TunnelConfiguration::routes() const {
    std::vector<IpPrefix> routes;
    for (const auto& peer : peers) {
        for (const auto& allowed : peer.allowedIps) {
            // The same network from several peers is kept once, at its first place.
            if (std::find(routes.begin(), routes.end(), allowed) == routes.end()) {
                routes.push_back(allowed);
            }
        }
    }
    std::stable_sort(routes.begin(), routes.end(), [](const IpPrefix& a, const IpPrefix& b) {
        if (a.length != b.length) {
            return a.length > b.length;
        }
        return a.family == AF_INET6 && b.family == AF_INET;
    });
    return routes;
}

} // namespace hv::wgquick
