/*
 * Checks wg-quick's command words and runs the up, down and dnssetup verbs. Each verb runs inside
 * attempt, which turns any exception into a VerbResult failure that has already been told. A verb
 * first checks its argument (parseTarget for up and down, an IP literal for dnssetup), then takes
 * the tunnel lock through holdLock, and only then hands the work to TunnelUp, TunnelTeardown or
 * TunnelResolver. Each refusal is a VerbFailure thrown by fail, so it ends the body the same way a
 * step's failure does.
 */
#include "tools/helper/wgquick/TunnelVerbs.h"

#include "common/IpLiteral.h"
#include "tools/helper/wgquick/StepTrace.h"
#include "tools/helper/wgquick/TunnelFiles.h"
#include "tools/helper/wgquick/TunnelPaths.h"
#include "tools/helper/wgquick/TunnelResolver.h"
#include "tools/helper/wgquick/TunnelTeardown.h"
#include "tools/helper/wgquick/TunnelUp.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace hv::wgquick {

namespace {

// Ends the verb with the text told.
class VerbFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) {
    throw VerbFailure(message);
}

bool isInterfaceName(const std::string& text) {
    // Up to 15 characters, the longest name a Linux interface can have (IFNAMSIZ less its
    // terminating zero).
    if (text.empty() || text.size() > 15) {
        return false;
    }
    for (char c : text) {
        // Only letters, digits and the five listed signs pass; the unsigned char cast keeps
        // isalnum defined for bytes above 127.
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
    // A bare name such as hv0 becomes kConfigDir/hv0.conf; a bare name ending in .conf is refused
    // here rather than taken as a file.
    if (isInterfaceName(arg) && !arg.ends_with(".conf")) {
        target.configuration = fs::path(kConfigDir) / (arg + ".conf");
    } else if (arg.starts_with("/") && arg.ends_with(".conf") && arg.find('\n') == std::string::npos) {
        target.configuration = arg;
    } else {
        return std::nullopt;
    }
    const std::string base = target.configuration.filename().string();
    // Drops the five characters of ".conf": /x/hv0.conf gives hv0, while /x/.conf gives an empty
    // name and is refused just below.
    target.interfaceName = base.substr(0, base.size() - 5);
    if (!isInterfaceName(target.interfaceName)) {
        return std::nullopt;
    }
    return target;
}

// Runs a verb's body: whatever ends it early is told and becomes its failure.
VerbResult attempt(const std::function<void()>& body) {
    std::string why;
    try {
        body();
        return {};
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        // An exception of a type not derived from std::exception still becomes a failure with a
        // fixed text, instead of escaping the verb.
        why = "failed for a reason it cannot name";
    }
    tell(why);
    return VerbResult{why};
}

} // namespace

TunnelVerbs::TunnelVerbs(LockTaker takeLock) : takeLock_(std::move(takeLock)) {}

int TunnelVerbs::run(const std::vector<std::string>& words) {
    // An empty word list gives an empty verb, which matches no verb and falls through to the full
    // usage line.
    const std::string verb = words.empty() ? "" : words.front();
    const bool oneArgument = words.size() == 2;
    if (verb == "up" && oneArgument) {
        return up(words[1]).exitStatus();
    }
    if (verb == "down" && oneArgument) {
        return down(words[1]).exitStatus();
    }
    if (verb == "dnssetup" && oneArgument) {
        return dnssetup(words[1]).exitStatus();
    }
    // A known verb with the wrong number of words gets its own usage line; any other words get all
    // three.
    const std::string usage = verb == "up"         ? "usage: up <folder>/<interface>.conf"
                              : verb == "down"     ? "usage: down <interface>"
                              : verb == "dnssetup" ? "usage: dnssetup <ip>"
                                                   : "usage: up <folder>/<interface>.conf | down <interface> "
                                                     "| dnssetup <ip>";
    tell(usage);
    return 1;
}

void TunnelVerbs::holdLock() {
    // No taker means the caller holds the lock already.
    if (!takeLock_) {
        return;
    }
    if (auto failure = takeLock_()) {
        fail(*failure);
    }
}

VerbResult TunnelVerbs::up(const fs::path& configuration) {
    return attempt([&] {
        auto target = parseTarget(configuration.string());
        if (!target) {
            fail("not a configuration path");
        }
        // Checked before holdLock, so a missing file is refused without waiting for the lock.
        if (!fs::is_regular_file(target->configuration)) {
            fail("no configuration at " + target->configuration.string());
        }
        holdLock();
        TunnelUp(target->interfaceName).run(target->configuration);
    });
}

VerbResult TunnelVerbs::down(const std::string& interfaceOrConfiguration) {
    return attempt([&] {
        auto target = parseTarget(interfaceOrConfiguration);
        if (!target) {
            fail("not an interface or configuration path");
        }
        holdLock();
        TunnelTeardown teardown(target->interfaceName);
        // Nothing to undo: no netlink, no nft.
        if (!teardown.anythingLeft()) {
            // With nothing to undo, only the configuration and the owner file named by TunnelFiles
            // are removed.
            const TunnelFiles files(target->interfaceName);
            removeStateFile(target->configuration);
            removeStateFile(files.owner);
            return;
        }
        if (!teardown.run()) {
            fail("`" + target->interfaceName + "' was not brought down completely");
        }
        // Reached only after a complete teardown; when the teardown is incomplete, fail throws
        // first and the configuration stays.
        removeStateFile(target->configuration);
    });
}

VerbResult TunnelVerbs::dnssetup(const std::string& ip) {
    return attempt([&] {
        if (!isIPAddressLiteral(ip)) {
            fail("not an IP address");
        }
        holdLock();
        // The resolver is always set for the interface hv0, whatever configuration was brought up.
        TunnelResolver("hv0").set(ip);
    });
}

} // namespace hv::wgquick
