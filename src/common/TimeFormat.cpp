/*
 * Splits a clock time into calendar fields through the C library's gmtime_r or localtime_r, and
 * formats the UTC fields as a stamp for file names.
 */
#include "common/TimeFormat.h"

#include <ctime>
#include <fmt/format.h>

namespace hv {

CivilTime civilTime(TimePoint t, bool utc) {
    using namespace std::chrono;
    auto since = t.time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    // duration_cast truncates toward zero: 1.5 s before the epoch casts to -1 s, since is below
    // that, so secs becomes -2 s and ms 500, never negative.
    if (since < secs) // floor for times before 1970
        secs -= seconds(1);
    int ms = static_cast<int>(duration_cast<milliseconds>(since - secs).count());
    std::time_t tt = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    if (utc)
        gmtime_r(&tt, &tm);
    else
        localtime_r(&tt, &tm);
    return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

std::string isoStampUtc(TimePoint t) {
    CivilTime c = civilTime(t, true);
    return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}Z", c.year, c.month, c.day, c.hour, c.minute,
                       c.second);
}

} // namespace hv
