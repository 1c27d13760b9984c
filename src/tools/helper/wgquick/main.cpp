// wg-quick as HalvernHelper expects it beside itself:
//   up <folder>/<interface>.conf   brings the interface up and writes /var/run/wireguard/<interface>.name
//   down <interface>|<path>        brings it down, undoes its routing, firewall and resolver changes,
//                                  and removes the run file and the configuration (it holds the key)
//   dnssetup <ip>                  points the resolver at one IP literal (TunnelResolver; `down` puts
//                                  the resolver back)
//
// The tunnel's steps are made through netlink and libnftables, not by starting `ip`, `wg` and `nft`:
// the application waits for every connect, and each program start costs milliseconds. Every step is
// traced on standard error before it runs. Nothing from the environment or the working directory is
// used: HalvernHelper runs this as root for callers it does not trust.
#include "common/IpLiteral.h"
#include "common/Paths.h"
#include "tools/helper/TunnelLock.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelConfiguration.h"
#include "tools/helper/wgquick/TunnelFiles.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/helper/wgquick/TunnelResolver.h"
#include "tools/helper/wgquick/TunnelTeardown.h"
#include "tools/helper/wgquick/TunnelUp.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hv;
using namespace hv::wgquick;

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "wg-quick: %s\n", message.c_str());
    std::exit(1);
}

bool isInterfaceName(const std::string& text) {
    if (text.empty() || text.size() > 15) {
        return false;
    }
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string_view("_=+.-").find(c) == std::string::npos) {
            return false;
        }
    }
    return true;
}

// <interface> means our configuration folder; a path must end in /<interface>.conf.
struct Target {
    fs::path configuration;
    std::string interfaceName;
};
std::optional<Target> parseTarget(const std::string& arg) {
    Target target;
    if (isInterfaceName(arg) && !arg.ends_with(".conf")) {
        target.configuration = fs::path(kConfigDir) / (arg + ".conf");
    } else if (arg.starts_with("/") && arg.ends_with(".conf") && arg.find('\n') == std::string::npos) {
        target.configuration = arg;
    } else {
        return std::nullopt;
    }
    const std::string base = target.configuration.filename().string();
    target.interfaceName = base.substr(0, base.size() - 5);
    if (!isInterfaceName(target.interfaceName)) {
        return std::nullopt;
    }
    return target;
}

// Every verb runs under the tunnel lock. HalvernHelper holds it already and hands its locked
// descriptor over as 3: taking it again would wait for our own caller. Any other caller takes it.
class HeldLock {
public:
    HeldLock() {
        const fs::path file = fs::path(kRunDir) / "hv0.lock";
        struct stat handed {};
        struct stat lockFile {};
        if (::fstat(3, &handed) == 0 && ::stat(file.c_str(), &lockFile) == 0 &&
            handed.st_dev == lockFile.st_dev && handed.st_ino == lockFile.st_ino) {
            descriptor_ = 3;
            return;
        }
        if (auto failure = own_.acquire(file)) {
            die(failure->reason);
        }
        descriptor_ = own_.descriptor();
    }
    int descriptor() const { return descriptor_; }

private:
    TunnelLock own_;
    int descriptor_ = -1;
};

[[noreturn]] void usage() {
    die("usage: up <folder>/<interface>.conf | down <interface> | dnssetup <ip>");
}

int up(const std::string& arg) {
    auto target = parseTarget(arg);
    if (!target) {
        die("not a configuration path");
    }
    if (!fs::is_regular_file(target->configuration)) {
        die("no configuration at " + target->configuration.string());
    }
    HeldLock lock;
    TunnelUp(target->interfaceName).run(target->configuration);
    return 0;
}

int down(const std::string& arg) {
    auto target = parseTarget(arg);
    if (!target) {
        die("not an interface or configuration path");
    }
    HeldLock lock;
    TunnelTeardown teardown(target->interfaceName);
    // Nothing to undo: no netlink, no nft.
    if (!teardown.anythingLeft()) {
        const TunnelFiles files(target->interfaceName);
        removeStateFile(target->configuration);
        removeStateFile(files.owner);
        return 0;
    }
    if (!teardown.run()) {
        die("`" + target->interfaceName + "' was not brought down completely");
    }
    removeStateFile(target->configuration);
    return 0;
}

int dnssetup(const std::string& ip) {
    if (!isIPAddressLiteral(ip)) {
        die("not an IP address");
    }
    HeldLock lock;
    TunnelResolver("hv0").set(ip);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ::umask(077);
    // A file-size limit handed down by the caller makes a write fail (and the step with it)
    // instead of ending the program half way.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string verb = argc > 1 ? argv[1] : "";
    try {
        if (verb == "up") {
            if (argc != 3) {
                die("usage: up <folder>/<interface>.conf");
            }
            return up(argv[2]);
        }
        if (verb == "down") {
            if (argc != 3) {
                die("usage: down <interface>");
            }
            return down(argv[2]);
        }
        if (verb == "dnssetup") {
            if (argc != 3) {
                die("usage: dnssetup <ip>");
            }
            return dnssetup(argv[2]);
        }
    } catch (const std::exception& e) {
        die(e.what());
    }
    usage();
}
