#pragma once

namespace hv {

// What the exit status of a HalvernHelper run tells the program that started it.
struct HelperExitStatus {
    // The task was done (an unknown task ends so too).
    static constexpr int success = 0;
    // The task failed, or was refused; HalvernHelper's log and standard error say why.
    static constexpr int failure = 1;
    // The task was refused because the tunnel belongs to another user of this computer; nothing was
    // changed. The caller tells its user that another user is connected.
    static constexpr int anotherUsersTunnel = 3;
    // Nothing was done: another run kept the tunnel's lock past the wait's deadline, so a step of
    // another user of this computer (or of another program) on the tunnel is still under way. Trying
    // again later may succeed (sysexits' EX_TEMPFAIL).
    static constexpr int tunnelBusy = 75;
};

} // namespace hv
