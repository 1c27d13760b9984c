#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv::wgquick {

// What a verb came to. The why of a failure was told already (StepTrace's tell).
struct VerbResult {
    // Empty: the verb did all it was asked.
    std::optional<std::string> failure;

    bool succeeded() const { return !failure; }
    // The wg-quick program's exit status for it.
    int exitStatus() const { return failure ? 1 : 0; }
};

// wg-quick's verbs, for the wg-quick program and for HalvernHelper, which runs them in its own
// process:
//   up <folder>/<interface>.conf   brings the interface up and writes /var/run/wireguard/<interface>.name
//   down <interface>|<path>        brings it down, undoes its routing, firewall and resolver changes,
//                                  and removes the run file and the configuration (it holds the key)
//   dnssetup <ip>                  points the resolver at one IP literal (TunnelResolver; `down` puts
//                                  the resolver back)
//
// Every step is traced (StepTrace) before it runs. Nothing from the environment or the working
// directory is used: this runs as root for callers it does not trust.
class TunnelVerbs {
public:
    // Takes the tunnel lock once a verb's words are checked, before anything changes, and keeps it
    // until the verb ends; returns why it could not. Empty: the caller holds the lock already.
    using LockTaker = std::function<std::optional<std::string>()>;

    explicit TunnelVerbs(LockTaker takeLock = {});

    // Each verb tells why it failed (StepTrace's tell, "wg-quick: <why>") before it returns. One
    // that fails halfway through `up` has undone what it built.
    VerbResult up(const std::filesystem::path& configuration);
    VerbResult down(const std::string& interfaceOrConfiguration);
    VerbResult dnssetup(const std::string& ip);

    // The wg-quick program's command line without the program's name ({"up", "/etc/halvern/hv0.conf"}):
    // its words checked, the verb they name run. Returns the program's exit status.
    int run(const std::vector<std::string>& words);

private:
    void holdLock();

    LockTaker takeLock_;
};

} // namespace hv::wgquick
