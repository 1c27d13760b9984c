/*
 * Parses, masks, compares and prints IPv4 and IPv6 prefixes, each held as up to sixteen address
 * bytes in network order plus a bit length. parse checks the address with the literal checks
 * before inet_pton fills the bytes. network clears the bits past the length, and covers compares
 * two prefixes' networks at the shorter length.
 */
#include "common/IpPrefix.h"

#include "common/IpLiteral.h"

#include <arpa/inet.h>
#include <charconv>

namespace hv {

std::optional<IpPrefix> IpPrefix::parse(std::string_view text) {
    const auto slash = text.find('/');
    // With no slash, npos makes the whole text the address.
    const std::string address(text.substr(0, slash));
    IpPrefix prefix;
    if (isIPv4Literal(address)) {
        prefix.family = AF_INET;
    } else if (isIPv6Literal(address)) {
        prefix.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    // The address was already checked, so the result is not needed; an IPv4 address fills only the
    // first four bytes and the rest stay zero.
    inet_pton(prefix.family, address.c_str(), prefix.bytes.data());
    prefix.length = prefix.maxLength();
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        // More than three characters is refused before from_chars: "/0024" fails, while "/024"
        // gives 24.
        if (digits.empty() || digits.size() > 3) {
            return std::nullopt;
        }
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix.length);
        // from_chars accepts a leading minus, so "/-1" reads -1 and is refused here, as are "/33"
        // for IPv4 and any trailing character.
        if (error != std::errc() || end != digits.data() + digits.size() || prefix.length < 0 ||
            prefix.length > prefix.maxLength()) {
            return std::nullopt;
        }
    }
    return prefix;
}

IpPrefix IpPrefix::network() const {
    IpPrefix masked = *this;
    for (std::size_t i = 0; i < byteCount(); ++i) {
        const int bits = length - static_cast<int>(i) * 8;
        if (bits <= 0) {
            masked.bytes[i] = 0;
        } else if (bits < 8) {
            masked.bytes[i] &= static_cast<std::uint8_t>(0xff << (8 - bits));
        }
    }
    return masked;
}

bool IpPrefix::covers(const IpPrefix& other) const {
    // A shorter `other` holds addresses outside this prefix, and one family never covers the
    // other.
    if (family != other.family || other.length < length) {
        return false;
    }
    IpPrefix narrowed = other;
    narrowed.length = length;
    return narrowed.network().bytes == network().bytes;
}

std::string IpPrefix::addressText() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    // The text has no length; text() adds it.
    inet_ntop(family, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

} // namespace hv
