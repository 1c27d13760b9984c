#pragma once

#include <optional>
#include <string>

namespace hv {

// A setuid program inherits its caller's umask, working directory, group ids, supplementary groups,
// open descriptors and signal state, and hands them on to every program it starts as root; the
// tunnel's steps run in it as well (InProcessWgQuick). HalvernHelper drops them before it does
// anything else: umask 077, working directory "/", real, effective and saved group id root, no
// supplementary groups, no file-size limit, no descriptor above standard error, no signal blocked.
// Every signal is back at its default but those a terminal sends (suspend, interrupt, quit,
// hang-up, background access), which are ignored. The environment is the tools' own: every program
// gets a clean one, and the in-process steps get the same (InProcessWgQuick).
class CallerStateReset {
public:
    static constexpr unsigned kUmask = 077;

    // Returns why the state could not be reset (the process is not privileged), or nothing.
    static std::optional<std::string> apply();
};

} // namespace hv
