#pragma once

#include <functional>
#include <string>

namespace hv {

// Whether the kernel has a network link of a name. A lookup that failed (no descriptor or memory
// left for its socket) is neither answer: a root step that took it for "gone" would remove the
// records of a live link.
struct LinkLookup {
    enum class State { present, absent, unknown };
    State state = State::unknown;
    unsigned index = 0; // the link's index while present
    int error = 0;      // the errno of a lookup that failed

    bool present() const { return state == State::present; }
    bool absent() const { return state == State::absent; }
    bool unknown() const { return state == State::unknown; }
    // "cannot tell whether <name> exists: <reason>".
    std::string describe(const std::string& name) const;

    static LinkLookup of(const std::string& name);
};

// The lookups of a root step, so that a test can make one fail as the machine would.
using LinkLookupFunction = std::function<LinkLookup(const std::string& name)>;

} // namespace hv
