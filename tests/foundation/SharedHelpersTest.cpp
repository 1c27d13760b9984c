/*
 * Tests three helpers. timeAgoSinceDate names the largest whole calendar unit between two instants
 * in the local time zone, and says "a moment" for less than a minute or for a date after now.
 * convertJSONToDictionary yields a map only for an object whose values are all strings, and logs
 * exactly one error line only for text that does not parse. runOnce runs its callable on the first
 * call per token, or per call site when no token is given.
 */
#include "foundation/SharedHelpers.h"

#include "LogCapture.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace std::chrono;

TEST(TimeAgoSinceDate, LargestWholeCalendarUnit) {
    ::setenv("TZ", "Europe/Berlin", 1); // a zone with daylight saving, to keep calendar days honest
    ::tzset();
    const hv::TimePoint now = hv::TimePoint(seconds(1718445600)); // 2024-06-15 12:00 in Berlin
    struct Case {
        hv::TimePoint date;
        const char* text;
    } cases[] = {
        {now - days(400), "1 year"}, {now - days(800), "2 years"},   {now - days(40), "1 month"},
        {now - days(2), "2 days"},   {now - days(1), "1 day"},       {now - minutes(90), "1 hour"},
        {now - hours(3), "3 hours"}, {now - minutes(1), "1 minute"}, {now - seconds(30), "a moment"},
        {now, "a moment"},           {now + days(3), "a moment"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hv::timeAgoSinceDate(c.date, now), c.text);
    // Across the spring-forward night a calendar day is 23 hours.
    const hv::TimePoint before = hv::TimePoint(seconds(1711796400)); // 2024-03-30 12:00 CET
    // 23 hours here reach the same wall-clock time on the next calendar day, so they count as a
    // whole day.
    EXPECT_EQ(hv::timeAgoSinceDate(before, before + hours(23)), "1 day");
    // One hour short of the next day's noon, so the unit falls back to hours.
    EXPECT_EQ(hv::timeAgoSinceDate(before, before + hours(22)), "22 hours");
    // A month from the 31st of January ends on the last day of February.
    const hv::TimePoint jan31 = hv::TimePoint(seconds(1706698800)); // 2024-01-31 12:00 CET
    // 2024 is a leap year, so 29 days after noon on 31 January is noon on 29 February, the last
    // day of February.
    EXPECT_EQ(hv::timeAgoSinceDate(jan31, jan31 + days(29)), "1 month");
    // 28 days reach only 28 February, short of the month's end.
    EXPECT_EQ(hv::timeAgoSinceDate(jan31, jan31 + days(28)), "28 days");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(ConvertJSONToDictionary, TextObjectsOnlyAndOneErrorLineForBadJSON) {
    LogCapture log;
    auto one = hv::convertJSONToDictionary(R"({"address":"10.2.0.2/32"})");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (std::map<std::string, std::string>{{"address", "10.2.0.2/32"}}));
    // A single non-string value refuses the whole object rather than dropping that key.
    EXPECT_EQ(hv::convertJSONToDictionary(R"({"a":"x","n":1})"), std::nullopt);
    EXPECT_EQ(hv::convertJSONToDictionary(R"(["a"])"), std::nullopt);
    // Well-formed JSON of the wrong shape is refused without logging.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(hv::convertJSONToDictionary("{not json"), std::nullopt);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::err);
    EXPECT_FALSE(lines[0].text.empty());
}

TEST(RunOnce, FirstCallPerTokenOrCallSiteOnly) {
    int a = 0, b = 0, site = 0;
    for (int i = 0; i < 3; ++i) {
        hv::runOnce("token-a", [&] { ++a; });
        hv::runOnce("token-b", [&] { ++b; });
        hv::runOnce([&] { ++site; });
    }
    hv::runOnce([&] { ++site; }); // another call site
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(site, 2);
}
