// wg-quick as HalvernHelper's package expects it beside the helper: `up <file>`, `down <interface>`
// and `dnssetup <ip>` (TunnelVerbs), each traced step on standard error. HalvernHelper itself runs
// the same verbs in its own process; this program is for the package's scripts, the clean-up and
// whoever runs it by hand.
#include "common/StandardOptions.h"
#include "tools/helper/TunnelLock.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/helper/wgquick/TunnelVerbs.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::wgquick;

int main(int argc, char** argv) {
    if (const auto status = StandardOptions::answer(
            argc, argv, "up <folder>/<interface>.conf\ndown <interface>\ndnssetup <ip>",
            "Brings Halvern's WireGuard tunnel up or down as Debian's wg-quick would, and sets its DNS "
            "server; HalvernHelper's package runs it beside the helper."))
        return *status;
    ::umask(077);
    // A file-size limit handed down by the caller makes a write fail (and the step with it)
    // instead of ending the program half way.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every verb runs under the tunnel lock, held until the program ends.
    TunnelLock lock;
    const auto takeLock = [&lock]() -> std::optional<std::string> {
        if (auto failure = lock.acquire(fs::path(kRunDir) / "hv0.lock")) {
            return failure->reason;
        }
        return std::nullopt;
    };
    return TunnelVerbs(takeLock).run(std::vector<std::string>(argv + 1, argv + argc));
}
