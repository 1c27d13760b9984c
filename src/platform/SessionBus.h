#pragma once
// The desktop session's message bus, as far as it can be known without connecting to it.

namespace hv {

class SessionBus {
public:
    // False only when no session bus can be reached at all: no address in the environment, no
    // "bus" socket in the runtime folder, and no X display to start one for. Asking Qt for the bus
    // starts its D-Bus thread and waits on it twice, before the first window, only to learn that.
    static bool mayExist();
};

} // namespace hv
