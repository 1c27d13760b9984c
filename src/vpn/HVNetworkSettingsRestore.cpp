/*
 * Captures each network service's IPv6 setup as a bash script of networksetup commands and writes
 * it to disk. prepareIPv6RestoreScript reads the services asynchronously and fills
 * ipv6RestoreScript_ through writeScriptText. writeIPv6RestoreScript then saves that text, so it
 * writes whatever the last preparation produced. A failed service read leaves only the shebang
 * line; a failed write is logged, reported and returned as text.
 */
#include "vpn/HVNetworkSettingsRestore.h"

#include "common/AtomicFile.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/SettingsStore.h"
#include "platform/NetworkServices.h"
#include "vpn/CrashReporter.h"
#include "vpn/HVTunnelConfiguration.h"
#include "vpn/HVVPNHelper.h"

#include <system_error>

namespace hv {

namespace fs = std::filesystem;

// Empty paths fall back to the default command and script location, so callers pass only what they
// override.
HVNetworkSettingsRestore::HVNetworkSettingsRestore(NetworkServices& services, CrashReporter& crashReporter,
                                                   fs::path networksetup, fs::path scriptPath)
    : services_(services), crashReporter_(crashReporter),
      networksetup_(networksetup.empty() ? Paths::libexecDir() / "networksetup" : std::move(networksetup)),
      scriptPath_(scriptPath.empty() ? Paths::resetIpv6Script() : std::move(scriptPath)) {}

std::string HVNetworkSettingsRestore::shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Each quote ends the quoted word, adds an escaped quote and reopens the word: it's
        // becomes 'it'\''s', and an empty text becomes ''.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

void HVNetworkSettingsRestore::prepareIPv6RestoreScript(std::function<void()> done) {
    // The weak pointer expires when this object, and with it alive_, is destroyed, so a late
    // callback returns without touching this.
    std::weak_ptr<bool> alive = alive_;
    services_.readServices(
        [this, alive, done = std::move(done)](std::optional<std::vector<NetworkService>> list) {
            if (alive.expired()) {
                return;
            }
            writeScriptText(list);
            if (done) {
                done();
            }
        });
}

void HVNetworkSettingsRestore::writeScriptText(const std::optional<std::vector<NetworkService>>& list) {
    ipv6RestoreScript_ = "#!/bin/bash\n";
    // A failed read still resets the script to its first line, so an earlier preparation's
    // commands are not kept.
    if (!list) {
        logWarning(
            "[HVVPNTunnelsManager] -> Network services cannot be read; the IPv6 restore script stays empty");
        return;
    }
    const std::string command = shellQuote(networksetup_.string());
    for (const auto& service : *list) {
        // Disabled services, services without IPv6 data and those with no method add no line.
        if (!service.enabled || !service.ipv6 || service.ipv6->configMethod.empty()) {
            continue;
        }
        const auto& ipv6 = *service.ipv6;
        const std::string name = shellQuote(service.name);
        if (ipv6.configMethod == "Manual") {
            const std::string address = ipv6.addresses.empty() ? std::string() : ipv6.addresses.front();
            // Only the first address and prefix are written. Without them the address is '' and
            // the prefix is 64, and a missing router becomes ''.
            const int prefix = ipv6.prefixLengths.empty() ? 64 : ipv6.prefixLengths.front();
            ipv6RestoreScript_ += command + " -setv6manual " + name + " " + shellQuote(address) + " " +
                                  std::to_string(prefix) + " " + shellQuote(ipv6.router.value_or("")) + "\n";
        } else if (ipv6.configMethod == "Automatic") {
            ipv6RestoreScript_ += command + " -setv6automatic " + name + "\n";
        } else if (ipv6.configMethod == "LinkLocal") {
            ipv6RestoreScript_ += command + " -setv6LinkLocal " + name + "\n";
        } else {
            logWarning("Unhandled IPv6 configuration method " + ipv6.configMethod + " of " + service.name +
                       "; it is left out of the IPv6 restore script");
        }
    }
}

std::optional<std::string> HVNetworkSettingsRestore::writeIPv6RestoreScript() {
    try {
        const fs::path folder = scriptPath_.parent_path();
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            // Only a newly made folder gets owner-only permissions; an existing one keeps its
            // mode. A failing is_directory check falls through to create_directories, whose errors
            // are caught below.
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        }
        // A reader (the clean-up after a crash) never finds half a script. Not synced to the disk: it
        // only confirms settings no tunnel changes on this system, and nothing it could put back
        // outlives a power cut, while every connect would wait here for the disk.
        if (auto failure = writeFileAtomically(scriptPath_, ipv6RestoreScript_, 0700, Durability::Volatile)) {
            // The write failure becomes an exception, so it goes through the same logging and
            // reporting as filesystem errors.
            throw std::system_error(failure->code, failure->what);
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        const std::string text = std::string("Failed to create reset ipv6 script. Reason ") + error.what();
        logDebug("[HVVPNTunnelsManager] -> " + text);
        crashReporter_.logError("HVVPNTunnelsManager", 1021, text);
        // The caller gets the failure text, and ipv6RestoreScript_ stays as prepared.
        return error.what();
    }
}

} // namespace hv
