#pragma once

#include <optional>
#include <string>

namespace hv {

// A setuid program inherits its caller's umask, working directory, group ids and supplementary
// groups, and hands all of them on to every program it starts as root. HalvernHelper drops them
// before it does anything else: umask 077, working directory "/", real, effective and saved group
// id root, no supplementary groups, no file-size limit. SIGCHLD is back at its default, and the
// signals a terminal sends (suspend, interrupt, quit, hang-up, background access) are ignored. The
// environment is not inherited by the tools at all (they get a clean one), so it needs nothing here.
class CallerStateReset {
public:
    static constexpr unsigned kUmask = 077;

    // Returns why the state could not be reset (the process is not privileged), or nothing.
    static std::optional<std::string> apply();
};

} // namespace hv
