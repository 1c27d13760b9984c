/*
 * Checks the values of a WireGuard configuration one text at a time, each parser giving either the
 * value or the words of a refusal. endpoint builds on port and ipAddress, tunnelAddress builds on
 * addressPrefix and the reserved table, and list applies one item parser to each comma-separated
 * entry, stopping at the first refusal.
 */
#include "common/WireguardValues.h"

#include "common/Base64.h"
#include "common/IpLiteral.h"

namespace hv {

namespace {

constexpr std::string_view kBlanks = " \t";

// Only spaces and tabs are trimmed; a text of nothing but blanks becomes empty.
std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Decimal digits only (no sign, no blank), at most five, within [low, high].
std::optional<std::uint16_t> decimal(std::string_view text, unsigned low, unsigned high) {
    // Five digits at most keep the value under 100000, so it cannot overflow; leading zeros pass
    // ("00080" is 80), and "65536" fails the range check.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// What a host address must not be, with the words a refusal uses for it.
struct Reserved {
    IpPrefix range;
    const char* what;
};

const std::vector<Reserved>& reservedRanges() {
    static const std::vector<Reserved> ranges = [] {
        std::vector<Reserved> list;
        for (const auto& [text, what] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"0.0.0.0/32", "the unspecified address"},
                 {"127.0.0.0/8", "a loopback address"},
                 {"169.254.0.0/16", "a link-local address"},
                 {"224.0.0.0/4", "a multicast address"},
                 {"255.255.255.255/32", "the broadcast address"},
                 {"::/128", "the unspecified address"},
                 {"::1/128", "a loopback address"},
                 {"fe80::/10", "a link-local address"},
                 {"ff00::/8", "a multicast address"},
             }) {
            // Every text in the table must parse, since the result is dereferenced unchecked; the
            // table is built once, on first use.
            list.push_back({*IpPrefix::parse(text), what});
        }
        return list;
    }();
    return ranges;
}

} // namespace

Parsed<std::string> WireguardValues::key(std::string_view text) {
    // The canonical form only: other spellings of the same bytes (low bits set in the last digit)
    // would make two texts of one key.
    auto bytes = text.size() == 44 ? base64Decode(text) : std::nullopt;
    // A 44-character text must decode to 32 bytes and re-encode to itself exactly; the decoded
    // bytes, not the text, are the value returned.
    if (!bytes || bytes->size() != 32 || base64Encode(*bytes) != text) {
        return Parsed<std::string>::refused("not a WireGuard key (base64 of 32 bytes)");
    }
    return {std::move(bytes), {}};
}

Parsed<IpPrefix> WireguardValues::addressPrefix(std::string_view text) {
    if (auto parsed = IpPrefix::parse(text)) {
        return {parsed, {}};
    }
    const auto slash = text.find('/');
    if (slash != std::string_view::npos && isIPAddressLiteral(text.substr(0, slash))) {
        return Parsed<IpPrefix>::refused(
            std::string("not a prefix length of ") +
            (isIPv4Literal(text.substr(0, slash)) ? "IPv4 (0-32)" : "IPv6 (0-128)"));
    }
    return Parsed<IpPrefix>::refused("not an IP address");
}

Parsed<IpPrefix> WireguardValues::ipAddress(std::string_view text) {
    if (text.find('/') != std::string_view::npos || !isIPAddressLiteral(text)) {
        return Parsed<IpPrefix>::refused("not an IP address");
    }
    return {IpPrefix::parse(text), {}};
}

Parsed<IpPrefix> WireguardValues::tunnelAddress(std::string_view text) {
    auto parsed = addressPrefix(text);
    if (!parsed) {
        return parsed;
    }
    if (parsed->length != parsed->maxLength()) {
        return Parsed<IpPrefix>::refused(parsed->text() + " is a network, not one host");
    }
    for (const auto& reserved : reservedRanges()) {
        if (reserved.range.covers(*parsed)) {
            return Parsed<IpPrefix>::refused(parsed->addressText() + " is " + reserved.what);
        }
    }
    return parsed;
}

Parsed<std::uint16_t> WireguardValues::port(std::string_view text) {
    if (auto value = decimal(text, 1, 65535)) {
        return {value, {}};
    }
    return Parsed<std::uint16_t>::refused("not a port (1-65535)");
}

Parsed<WireguardEndpoint> WireguardValues::endpoint(std::string_view text) {
    // The last colon splits off the port, so an IPv6 host keeps its own colons; the port is
    // checked before the host, so a bad port is the reason given.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return Parsed<WireguardEndpoint>::refused("not an IP address and port");
    }
    const auto port = WireguardValues::port(text.substr(colon + 1));
    if (!port) {
        return Parsed<WireguardEndpoint>::refused(port.refusal);
    }
    std::string_view host = text.substr(0, colon);
    // "[]" is too short to count as bracketed; brackets are taken off before the host is parsed.
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        host = host.substr(1, host.size() - 2);
    }
    const auto address = ipAddress(host);
    // Brackets mark an IPv6 host, which has colons of its own; an IPv4 host has none.
    if (!address || (address->family == AF_INET6) != bracketed) {
        return Parsed<WireguardEndpoint>::refused(address && !bracketed ? "an IPv6 address without brackets"
                                                                        : "not an IP address and port");
    }
    return {WireguardEndpoint{*address, *port}, {}};
}

Parsed<std::uint16_t> WireguardValues::keepalive(std::string_view text) {
    // "off" and "0" both give 0.
    if (text == "off") {
        return {std::uint16_t{0}, {}};
    }
    if (auto value = decimal(text, 0, 65535)) {
        return {value, {}};
    }
    return Parsed<std::uint16_t>::refused("not a number of seconds (0-65535)");
}

Parsed<std::vector<IpPrefix>> WireguardValues::list(std::string_view text, ItemReader item) {
    std::vector<IpPrefix> items;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        const std::string_view entry =
            trimBlanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        // An empty entry anywhere, from a trailing comma, two commas in a row or an empty text,
        // refuses the whole list.
        if (entry.empty()) {
            return Parsed<std::vector<IpPrefix>>::refused("an empty item in the list");
        }
        auto parsed = item(entry);
        if (!parsed) {
            return Parsed<std::vector<IpPrefix>>::refused(std::move(parsed.refusal));
        }
        items.push_back(*parsed);
        if (comma == std::string_view::npos) {
            return {std::move(items), {}};
        }
        start = comma + 1;
    }
}

} // namespace hv
