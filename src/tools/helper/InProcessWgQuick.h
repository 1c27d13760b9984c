#pragma once

#include "tools/helper/wgquick/TunnelVerbs.h"

#include <filesystem>
#include <functional>
#include <string>

namespace hv {

// What one of wg-quick's verbs came to in HalvernHelper's process, and everything it said (a line
// each), as the program's status and output were.
struct TunnelVerbRun {
    wgquick::VerbResult result;
    std::string output;
};

// Runs wg-quick's verbs (TunnelVerbs) in HalvernHelper's own process instead of starting the
// program: a program start on every connect's critical path costs more than most verbs. The verb
// finds the process as the program would have found itself: root's ids (else it is refused) and the
// caller state CallerStateReset dropped at the helper's entry, the environment included. A run whose
// files HALVERN_ROOT_PREFIX moved is refused: the verbs act on the machine itself. Each line it says
// (its steps, its messages, what landed on the captured standard error) goes into the log as
// "[<name>] <line>" before the next step runs.
//
// The caller holds the tunnel lock.
class InProcessWgQuick {
public:
    // `name`: the program the lines are from in the log ("wg-quick").
    explicit InProcessWgQuick(std::string name);

    TunnelVerbRun up(const std::filesystem::path& configuration);
    TunnelVerbRun down(const std::string& interfaceName);
    TunnelVerbRun dnssetup(const std::string& ip);

private:
    // `command`: the verb as the program's command line, for a refusal's text.
    TunnelVerbRun run(const std::string& command, const std::function<wgquick::VerbResult()>& verb);

    std::string name_;
};

} // namespace hv
