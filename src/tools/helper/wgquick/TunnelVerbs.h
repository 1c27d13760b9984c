#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv::wgquick {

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

    // `words` without the program's name ({"up", "/etc/halvern/hv0.conf"}). Returns the program's
    // exit status: 0, or 1 after telling why (StepTrace's tell, "wg-quick: <why>"). A verb that
    // fails halfway through `up` has undone what it built.
    int run(const std::vector<std::string>& words);

private:
    void up(const std::string& arg);
    void down(const std::string& arg);
    void dnssetup(const std::string& ip);
    void holdLock();

    LockTaker takeLock_;
};

} // namespace hv::wgquick
