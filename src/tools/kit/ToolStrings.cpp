/*
 * Text helpers for the tools: an IPv4 check that simply defers to isIPv4Literal, and a start
 * banner assembled line by line from the program's identity fields.
 */
#include "tools/kit/ToolStrings.h"

#include "common/HVAppIdentity.h"
#include "common/IpLiteral.h"

namespace hv {

bool isValidIPAddress(std::string_view text) {
    return isIPv4Literal(text);
}

namespace kit {

std::string environmentInfoWithoutUserDetails(const BundleInfo& info) {
    const std::string rule(80, '-');
    const std::string lines[] = {
        " ",
        rule,
        "----- " + AppIdentity::appName(info) + " Started -----",
        rule,
        "bundleId: " + AppIdentity::bundleIdentifier(info),
        "os: " + AppIdentity::osName(),
        "appVersionBuild: " + AppIdentity::appVersionBuild(info),
        "osVersion: " + AppIdentity::osVersion(),
        "hardware: " + AppIdentity::hardware(),
        rule,
        " ",
    };
    std::string out;
    // A line feed goes in only before a line that follows earlier text. The first entry is " "
    // rather than empty so that the second line still gets its separator, and nothing is added
    // after the last line.
    for (const auto& line : lines) {
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

} // namespace kit
} // namespace hv
