#pragma once

#include "tools/kit/HVShellExecuter.h"

#include <string>
#include <vector>

namespace hv {

// Runs one of wg-quick's verbs (TunnelVerbs) in HalvernHelper's own process instead of starting the
// program: a program start on every connect's critical path costs more than most verbs. The verb
// finds the process as the program would have found itself: root's ids (else it is refused) and the
// caller state CallerStateReset dropped at the helper's entry, the environment included. A run whose
// files HALVERN_ROOT_PREFIX moved is refused: the verbs act on the machine itself. Each line it says
// (its steps, its messages, what landed on the captured standard error) goes into the log as
// "[<argv[0]>] <line>" before the next step runs; the result is the program's status and everything
// it said.
//
// The caller holds the tunnel lock.
class InProcessWgQuick {
public:
    // `argv` as the program's command line ({"wg-quick", "up", "/etc/halvern/hv0.conf"}).
    static HVShellResult run(const std::vector<std::string>& argv);
};

} // namespace hv
