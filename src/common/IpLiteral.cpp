#include "common/IpLiteral.h"

#include <arpa/inet.h>
#include <string>

namespace hv {

namespace {

// inet_pton reads a C string: a NUL inside the text would cut it short and pass what precedes it.
bool parses(int family, std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return false;
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(family, std::string(text).c_str(), address) == 1;
}

} // namespace

bool isIPv4Literal(std::string_view text) {
    return parses(AF_INET, text);
}

bool isIPv6Literal(std::string_view text) {
    return parses(AF_INET6, text);
}

bool isIPAddressLiteral(std::string_view text) {
    return isIPv4Literal(text) || isIPv6Literal(text);
}

} // namespace hv
