#pragma once

#include "common/Clock.h"

#include <string>

namespace hv {

// Calendar fields of a time, in UTC or in the process's local time zone.
struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
CivilTime civilTime(TimePoint t, bool utc);

// "2024-03-03T09-05-07Z": a time stamp safe in file names and sortable as text.
std::string isoStampUtc(TimePoint t);

} // namespace hv
