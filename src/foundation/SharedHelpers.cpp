/*
 * Process-wide helpers: JSON text to a string map, a "time ago" phrase on the local calendar, and
 * once-per-token execution. timeAgoSinceDate tries months first, then days, each counted from an
 * estimate that steps down while addCalendar moves the date past now, then hours and minutes from
 * elapsed seconds.
 */
#include "foundation/SharedHelpers.h"

#include "common/Json.h"
#include "common/Log.h"

#include <ctime>
#include <mutex>
#include <set>

namespace hv {

std::optional<std::map<std::string, std::string>> convertJSONToDictionary(std::string_view text) {
    std::string error;
    auto result = jsonTextDictionary(text, &error);
    if (!result && !error.empty())
        logError(error);
    return result;
}

namespace {

std::tm localFields(TimePoint t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills a caller-owned tm, so concurrent calls do not share localtime's static
    // buffer.
    localtime_r(&tt, &tm);
    return tm;
}

// `base` moved by whole months or days on the local calendar (a day of month past the end of the
// target month is clamped to its last day, as calendars do).
TimePoint addCalendar(TimePoint base, int months, int days) {
    const auto subSecond = base - std::chrono::floor<std::chrono::seconds>(base);
    std::tm tm = localFields(base);
    int totalMonths = tm.tm_mon + months;
    // Floor division for negative totals: from January (tm_mon 0) minus one month, totalMonths is
    // -1, the year drops by (-1-11)/12 = -1, and tm_mon becomes 11.
    tm.tm_year += totalMonths >= 0 ? totalMonths / 12 : (totalMonths - 11) / 12;
    tm.tm_mon = ((totalMonths % 12) + 12) % 12;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = tm.tm_year + 1900;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = lengths[tm.tm_mon] + (tm.tm_mon == 1 && leap ? 1 : 0);
    if (tm.tm_mday > last)
        tm.tm_mday = last;
    // Days are added after the clamp; mktime then normalizes a day past the month's end into the
    // next month.
    tm.tm_mday += days;
    // Lets mktime pick daylight saving for the new date, keeping the local wall-clock time.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + subSecond;
}

long wholeMonths(TimePoint date, TimePoint now) {
    const std::tm a = localFields(date), b = localFields(now);
    // May count one too many: Jan 31 to Feb 15 gives 1, dropped because Jan 31 plus a month is Feb
    // 28 or 29, after Feb 15.
    long months = (b.tm_year - a.tm_year) * 12L + (b.tm_mon - a.tm_mon);
    while (months > 0 && addCalendar(date, static_cast<int>(months), 0) > now)
        --months;
    return months;
}

long wholeDays(TimePoint date, TimePoint now) {
    // One above the elapsed 24-hour periods, so a 23-hour daylight-saving day is not missed.
    long days = std::chrono::duration_cast<std::chrono::hours>(now - date).count() / 24 + 1;
    while (days > 0 && addCalendar(date, 0, static_cast<int>(days)) > now)
        --days;
    return days;
}

std::string counted(long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n > 1 ? "s" : "");
}

} // namespace

std::string timeAgoSinceDate(TimePoint date, TimePoint now) {
    if (now <= date)
        return "a moment";
    const long months = wholeMonths(date, now);
    if (months >= 12)
        return counted(months / 12, "year");
    if (months > 0)
        return counted(months, "month");
    if (long days = wholeDays(date, now); days > 0)
        return counted(days, "day");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    if (seconds >= 3600)
        return counted(seconds / 3600, "hour");
    if (seconds >= 60)
        return counted(seconds / 60, "minute");
    return "a moment";
}

std::string timeAgoSinceDate(TimePoint date, const Clock& clock) {
    return timeAgoSinceDate(date, clock.now());
}

void runOnce(const std::string& token, const std::function<void()>& block) {
    static std::mutex mutex;
    static std::set<std::string> tokens;
    {
        std::lock_guard lock(mutex);
        // Only the first insert of a token succeeds; the lock is released before the block runs,
        // so the block may itself call runOnce.
        if (!tokens.insert(token).second)
            return;
    }
    block();
}

void runOnce(const std::function<void()>& block, const std::source_location& where) {
    runOnce(std::string(where.file_name()) + ":" + where.function_name() + ":" + std::to_string(where.line()),
            block);
}

} // namespace hv
