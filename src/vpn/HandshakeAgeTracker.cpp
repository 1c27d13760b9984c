#include "vpn/HandshakeAgeTracker.h"

#include <algorithm>

namespace hv {

namespace {
// Later than any clock this runs under can read (the year 2242), and still countable in nanoseconds:
// a stamp past it is garbage.
constexpr std::uint64_t kLatestStamp = std::uint64_t(1) << 33;

std::chrono::nanoseconds sinceStamp(std::uint64_t timestamp, TimePoint now) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()) -
           std::chrono::seconds(static_cast<std::int64_t>(timestamp));
}
} // namespace

std::optional<std::chrono::nanoseconds> HandshakeAgeTracker::ageAtFirstSight(std::uint64_t timestamp,
                                                                             TimePoint now) {
    if (timestamp > kLatestStamp)
        return std::nullopt;
    const auto age = sinceStamp(timestamp, now);
    if (age < -futureTolerance)
        return std::nullopt;
    return std::max(age, std::chrono::nanoseconds(0));
}

std::optional<std::chrono::nanoseconds> HandshakeAgeTracker::age(std::uint64_t timestamp) {
    const TimePoint wall = clock_.now();
    const auto sinceBoot = clock_.sinceBoot();
    std::optional<std::chrono::nanoseconds> age;
    if (!last_ || timestamp > kLatestStamp) {
        age = ageAtFirstSight(timestamp, wall);
    } else {
        const auto elapsed = std::max(sinceBoot - last_->sinceBoot, std::chrono::nanoseconds(0));
        if (timestamp == last_->timestamp) {
            if (last_->age)
                age = *last_->age + elapsed;
        } else {
            const auto step =
                std::chrono::duration_cast<std::chrono::nanoseconds>(wall - last_->wall) - elapsed;
            const auto byTheClockNow = sinceStamp(timestamp, wall);
            for (const auto reading : {byTheClockNow, byTheClockNow - step}) {
                // A reading that puts the handshake before the last sighting (or after now) is the
                // wrong clock's.
                if (reading >= -futureTolerance && reading <= elapsed + futureTolerance)
                    age = std::max(age.value_or(reading), reading);
            }
            if (age)
                age = std::clamp(*age, std::chrono::nanoseconds(0), elapsed);
        }
    }
    last_ = Sighting{timestamp, wall, sinceBoot, age};
    return age;
}

} // namespace hv
