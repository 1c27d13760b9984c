/*
 * Maps a networksetup-style argument list onto NetworkServices calls and turns each call's failure
 * text into an exit status and a message on the error stream. A verb is accepted only together
 * with its argument count, so a known verb with the wrong count gets the usage text and status 2.
 */
#include "NetworkSetupCommand.h"

#include "platform/NetworkServices.h"

#include <charconv>
#include <ostream>

namespace hv {

namespace {
constexpr const char* usage =
    "usage: networksetup -setv6automatic <service>\n"
    "       networksetup -setv6LinkLocal <service>\n"
    "       networksetup -setv6manual <service> <address> <prefix length> [<router>]\n";
}

int runNetworkSetupCommand(const std::vector<std::string>& arguments, NetworkServices& services,
                           std::ostream& errors) {
    if (arguments.empty()) {
        errors << usage;
        return 2;
    }
    const std::string& verb = arguments[0];
    std::string failure;
    // The services report success as an empty string and failure as the reason text.
    if (verb == "-setv6automatic" && arguments.size() == 2) {
        failure = services.setV6Automatic(arguments[1]);
    } else if (verb == "-setv6LinkLocal" && arguments.size() == 2) {
        failure = services.setV6LinkLocal(arguments[1]);
    } else if (verb == "-setv6manual" && (arguments.size() == 4 || arguments.size() == 5)) {
        const std::string& prefix = arguments[3];
        int prefixLength = -1;
        const auto [end, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), prefixLength);
        // The whole text must parse as one decimal integer. "64" gives 64; "64x" stops early and
        // "+64" or " 64" fail outright. Each rejected text returns status 1 before any service is
        // called.
        if (prefix.empty() || ec != std::errc() || end != prefix.data() + prefix.size()) {
            errors << "networksetup: not a prefix length: " << prefix << "\n";
            return 1;
        }
        // A missing router is passed on as an empty string.
        failure = services.setV6Manual(arguments[1], arguments[2], prefixLength,
                                       arguments.size() == 5 ? arguments[4] : std::string());
    } else {
        errors << usage;
        return 2;
    }
    if (!failure.empty()) {
        errors << "networksetup: " << failure << "\n";
        return 1;
    }
    return 0;
}

} // namespace hv
