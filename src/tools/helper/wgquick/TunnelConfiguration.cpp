#include "tools/helper/wgquick/TunnelConfiguration.h"

#include "common/Base64.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace hv::wgquick {

namespace {

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\v\f");
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    for (char c : value + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) {
                items.push_back(item);
            }
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

std::optional<int> number(std::string_view text, int max) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > max) {
        return std::nullopt;
    }
    return value;
}

} // namespace

TunnelConfiguration TunnelConfiguration::read(const std::filesystem::path& file) {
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
    auto fail = [&](const std::string& what) { throw ConfigurationError(what + " in " + fileName); };
    auto key32 = [&](const std::string& value, const char* name) {
        auto bytes = base64Decode(value);
        if (!bytes || bytes->size() != 32) {
            fail(std::string(name) + " is not a WireGuard key");
        }
        return *bytes;
    };
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        const std::string line = trim(std::string_view(raw).substr(0, raw.find('#')));
        if (line.empty()) {
            continue;
        }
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
            throw ConfigurationError("not a setting in " + fileName);
        }
        const std::string key = lower(trim(std::string_view(line).substr(0, equals)));
        const std::string value = trim(std::string_view(line).substr(equals + 1));
        const std::string where = section + "/" + key;
        if (where == "[interface]/privatekey") {
            config.privateKey = key32(value, "PrivateKey");
        } else if (where == "[interface]/address") {
            for (const auto& item : splitList(value)) {
                auto prefix = IpPrefix::parse(item);
                if (!prefix) {
                    fail("Address is not a list of IP addresses");
                }
                config.addresses.push_back(*prefix);
            }
        } else if (where == "[peer]/publickey") {
            config.peers.back().publicKey = key32(value, "PublicKey");
        } else if (where == "[peer]/allowedips") {
            for (const auto& item : splitList(value)) {
                auto prefix = IpPrefix::parse(item);
                if (!prefix) {
                    fail("AllowedIPs is not a list of IP networks");
                }
                config.peers.back().allowedIps.push_back(prefix->network());
            }
        } else if (where == "[peer]/endpoint") {
            const auto colon = value.rfind(':');
            std::string host = value.substr(0, colon == std::string::npos ? 0 : colon);
            const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
            if (bracketed) {
                host = host.substr(1, host.size() - 2);
            }
            auto address = IpPrefix::parse(host);
            const int port =
                colon == std::string::npos ? 0 : number(value.substr(colon + 1), 65535).value_or(0);
            if (host.find('/') != std::string::npos || !address || port == 0 ||
                (address->family == AF_INET6) != bracketed) {
                fail("Endpoint is not an IP address and port");
            }
            config.peers.back().endpoint = address;
            config.peers.back().endpointPort = static_cast<std::uint16_t>(port);
        } else if (where == "[peer]/persistentkeepalive") {
            auto seconds = lower(value) == "off" ? std::optional<int>(0) : number(value, 65535);
            if (!seconds) {
                fail("PersistentKeepalive is not a number of seconds");
            }
            config.peers.back().persistentKeepalive = seconds;
        } else {
            // A name only when it looks like one: a pasted key must not reach the helper's log.
            const bool named =
                !key.empty() && key.size() <= 24 &&
                std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
            throw ConfigurationError("unsupported setting " + (named ? key : std::string("setting")) +
                                     " in " + (section.empty() ? std::string("no section") : section));
        }
    }
    if (!sawInterface) {
        throw ConfigurationError("no [Interface] in " + fileName);
    }
    for (const auto& peer : config.peers) {
        if (peer.publicKey.empty()) {
            fail("a [Peer] without PublicKey");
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
