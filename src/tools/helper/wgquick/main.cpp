// wg-quick as HalvernHelper's package expects it beside the helper: `up <file>`, `down <interface>`
// and `dnssetup <ip>` (TunnelVerbs), each traced step on standard error. HalvernHelper itself runs
// the same verbs in its own process; this program is for the package's scripts, the clean-up and
// whoever runs it by hand.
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

namespace {

// Every verb runs under the tunnel lock. HalvernHelper, when it starts this program, holds it already
// and hands its locked descriptor over as 3: taking it again would wait for our own caller. Any
// other caller takes it.
class HeldLock {
public:
    std::optional<std::string> take() {
        const fs::path file = fs::path(kRunDir) / "hv0.lock";
        struct stat handed {};
        struct stat lockFile {};
        if (::fstat(3, &handed) == 0 && ::stat(file.c_str(), &lockFile) == 0 &&
            handed.st_dev == lockFile.st_dev && handed.st_ino == lockFile.st_ino) {
            return std::nullopt;
        }
        if (auto failure = own_.acquire(file)) {
            return failure->reason;
        }
        return std::nullopt;
    }

private:
    TunnelLock own_;
};

} // namespace

int main(int argc, char** argv) {
    ::umask(077);
    // A file-size limit handed down by the caller makes a write fail (and the step with it)
    // instead of ending the program half way.
    std::signal(SIGXFSZ, SIG_IGN);
    HeldLock lock;
    return TunnelVerbs([&lock] { return lock.take(); }).run(std::vector<std::string>(argv + 1, argv + argc));
}
