#pragma once

#include "common/Clock.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace hv {

// How old the tunnel's latest handshake is. The tunnel stamps a handshake with the wall clock, which
// the user, NTP or a resume may step either way while the tunnel runs: read against the wall clock
// alone, a handshake from before a step back looks fresh for as long as the step, and one from before
// a step forward looks old. So every sighting is remembered with the time since boot, and what the
// tunnel shows afterwards is judged against that:
// - the same handshake again: its age then plus the time since boot that passed;
// - another one: it happened since the last sighting. Its stamp is read in the wall clock of before
//   and of after any step since; a reading outside the time since that sighting is the wrong clock's,
//   and of two that fit the older counts (a dead tunnel must never pass for a live one). None fits:
//   unknown;
// - a first sighting: by the wall clock; a stamp more than `futureTolerance` ahead of it tells
//   nothing (a clock set back), so the handshake's age is unknown until the next one.
class HandshakeAgeTracker {
public:
    static constexpr std::chrono::seconds futureTolerance{5};

    explicit HandshakeAgeTracker(const Clock& clock) : clock_(clock) {}

    // The age of the handshake stamped `timestamp` (seconds since 1970, not 0), now; nothing when it
    // cannot be told. Remembered for the next call.
    std::optional<std::chrono::nanoseconds> age(std::uint64_t timestamp);
    // The age of a handshake seen once, at `now`, by the wall clock alone.
    static std::optional<std::chrono::nanoseconds> ageAtFirstSight(std::uint64_t timestamp, TimePoint now);
    // Another tunnel: nothing seen before says anything about its handshakes.
    void forget() { last_.reset(); }

private:
    struct Sighting {
        std::uint64_t timestamp;
        TimePoint wall;
        std::chrono::nanoseconds sinceBoot;
        std::optional<std::chrono::nanoseconds> age;
    };

    const Clock& clock_;
    std::optional<Sighting> last_;
};

} // namespace hv
