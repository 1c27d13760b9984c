#include "tools/updater/HVUpdaterCommandLine.h"

#include "common/WireguardValues.h"

namespace hv {

// A port is read as the tunnel's ports are (decimal digits only, 1-65535); the command line also
// takes the sign a shell user may write.
std::optional<quint16> parseUpdaterPort(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return WireguardValues::port(text).value;
}

} // namespace hv
