#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv {

class CrashReporter;
class NetworkServices;
struct NetworkService;

// Keeps the means to put the machine's IPv6 settings back after a tunnel. Before each tunnel
// goes up, the IPv6 configuration of every network service is captured as a script of networksetup
// commands (our stand-in beside HalvernHelper) and written to reset_ipv6.sh (mode 0700) before the
// tunnel goes up (a connect that cannot write it is refused), and whoever takes the tunnel down runs
// it once and deletes it.
//
// The tunnel manager owns one and exposes these operations as its own. Main thread only, except
// prepareIPv6RestoreScript(), which may run anywhere as long as attempts do not overlap.
class HVNetworkSettingsRestore {
public:
    // networksetup: the stand-in command the script calls, by default <libexec>/networksetup.
    // scriptPath: by default Paths::resetIpv6Script().
    HVNetworkSettingsRestore(NetworkServices& services, CrashReporter& crashReporter,
                             std::filesystem::path networksetup = {}, std::filesystem::path scriptPath = {});

    // The script prepared for the current attempt; empty until the first preparation.
    const std::string& ipv6RestoreScript() const { return ipv6RestoreScript_; }

    // Rebuilds the script from the services' current IPv6 settings: "#!/bin/bash", then one line per
    // enabled service whose method is Manual, Automatic or LinkLocal (other methods are skipped with
    // a warning). Every word is quoted for the shell, so a name with a quote stays one argument.
    // The services are read off the main thread where the backend asks a system service
    // (NetworkServices::readServices); `done` follows on the main thread, not after this is gone.
    void prepareIPv6RestoreScript(std::function<void()> done = {});

    // Writes the script to reset_ipv6.sh (folder created when missing; replaced atomically; 0700).
    // Nothing when the script is in place, else why not (also logged and reported).
    std::optional<std::string> writeIPv6RestoreScript();

    // The text as one single-quoted shell word.
    static std::string shellQuote(const std::string& text);

private:
    void writeScriptText(const std::optional<std::vector<NetworkService>>& list);

    NetworkServices& services_;
    CrashReporter& crashReporter_;
    std::filesystem::path networksetup_;
    std::filesystem::path scriptPath_;
    std::string ipv6RestoreScript_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace hv
