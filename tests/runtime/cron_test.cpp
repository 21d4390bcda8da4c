/*
 * Checks cron expressions from text to times: parsing and its error messages, the search for the
 * next times in a time zone, and the reading and writing of UTC texts. The checks of found times
 * go through one helper that parses the expression, looks up the zone, searches from a given
 * moment and turns the results back into text, so expected values can stand as UTC strings.
 */
#include "schedule/cron.h"

#include <date/tz.h>
#include <gtest/gtest.h>

namespace qm {

namespace {

    std::chrono::sys_seconds at(std::string_view text)
    {
        auto moment = parse_utc_text(text);
        EXPECT_TRUE(moment) << text;
        // After a failed reading the epoch takes the moment's place, so the failure is recorded
        // and the test goes on.
        return moment.value_or(std::chrono::sys_seconds {});
    }

    std::vector<std::string> next_times(
        std::string_view cron, std::string const& zone, std::string_view after, std::size_t count)
    {
        auto expression = parse_cron(cron);
        // The error is read only on failure, as gtest evaluates the streamed message only then.
        EXPECT_TRUE(expression) << expression.error();
        std::vector<std::string> texts;
        // The count is an upper limit: an expression that never matches, such as 31 February
        // below, gives an empty list.
        for (auto moment : next_cron_times(*expression, *find_time_zone(zone), at(after), count))
            texts.push_back(utc_text(moment));
        return texts;
    }

    using Texts = std::vector<std::string>;

}

TEST(Cron, RefusesMalformedExpressionsNamingTheField)
{
    struct Case {
        char const* cron;
        char const* mentions;
    };
    // Several numbers sit just outside their range, such as minute 60 and hour 24. For the day of
    // week 8 is the first one refused, since 7 still means Sunday.
    for (auto [cron, mentions] :
        { Case { "* * * *", "five fields" }, Case { "* * * * * *", "five fields" }, Case { "60 * * * *", "minute" },
            Case { "*/0 * * * *", "step" }, Case { "5-1 * * * *", "ends before" }, Case { "* 24 * * *", "hour" },
            Case { "* * 0 * *", "day of month" }, Case { "* * * 13 *", "month" }, Case { "* * * * 8", "day of week" },
            Case { "1,,2 * * * *", "empty item" }, Case { "x * * * *", "minute" }, Case { "* * * FOO *", "month" } }) {
        auto parsed = parse_cron(cron);
        // Ends the test when parsing succeeds, because the error is read next.
        ASSERT_FALSE(parsed) << cron;
        EXPECT_NE(parsed.error().find(mentions), std::string::npos) << cron << ": " << parsed.error();
    }
}

TEST(Cron, FindsTheNextTimesOfEachFieldForm)
{
    // Friday 3 May 2024 10:00 UTC.
    EXPECT_EQ(next_times("0 9 * * 1-5", "UTC", "2024-05-03T10:00:00.000Z", 2),
        (Texts { "2024-05-06T09:00:00.000Z", "2024-05-07T09:00:00.000Z" }));
    // Steps count from minute 0 and not from the start at 12:07:30, so the first time is 12:15.
    EXPECT_EQ(next_times("*/15 * * * *", "UTC", "2024-05-03T12:07:30.000Z", 3),
        (Texts { "2024-05-03T12:15:00.000Z", "2024-05-03T12:30:00.000Z", "2024-05-03T12:45:00.000Z" }));
    // The range includes its end, so 10-20/5 gives 10, 15 and 20, and the list adds 59.
    EXPECT_EQ(next_times("10-20/5,59 3 * * *", "UTC", "2024-05-03T00:00:00.000Z", 4),
        (Texts { "2024-05-03T03:10:00.000Z", "2024-05-03T03:15:00.000Z", "2024-05-03T03:20:00.000Z",
            "2024-05-03T03:59:00.000Z" }));
    EXPECT_EQ(next_times("0 0 1 jan *", "UTC", "2024-03-01T00:00:00.000Z", 1), (Texts { "2025-01-01T00:00:00.000Z" }));
    // Sunday written as 7 and by name.
    EXPECT_EQ(next_times("0 0 * * 7", "UTC", "2024-05-06T00:00:00.000Z", 1), (Texts { "2024-05-12T00:00:00.000Z" }));
    EXPECT_EQ(next_times("0 0 * * SUN", "UTC", "2024-05-06T00:00:00.000Z", 1), (Texts { "2024-05-12T00:00:00.000Z" }));
    // The first time is strictly after the given one.
    EXPECT_EQ(next_times("0 9 * * *", "UTC", "2024-05-03T09:00:00.000Z", 1), (Texts { "2024-05-04T09:00:00.000Z" }));
}

// 13 September 2024 is itself a Friday; it matches both fields but is listed once.
TEST(Cron, RestrictedDayFieldsMatchEitherDay)
{
    // From Sunday 1 September 2024: the Fridays and the 13th.
    EXPECT_EQ(next_times("0 0 13 * 5", "UTC", "2024-09-01T00:00:00.000Z", 3),
        (Texts { "2024-09-06T00:00:00.000Z", "2024-09-13T00:00:00.000Z", "2024-09-20T00:00:00.000Z" }));
    // As in classic cron, a field that starts with "*" counts as unrestricted, also when stepped.
    EXPECT_EQ(next_times("0 0 */10 * 1", "UTC", "2024-09-01T00:00:00.000Z", 3),
        (Texts { "2024-09-02T00:00:00.000Z", "2024-09-09T00:00:00.000Z", "2024-09-16T00:00:00.000Z" }));
    // The range gives the days 1, 11, 21 and 31 and does not start with a star, so the 11th joins
    // the Mondays. The 1st is missing because it is the start itself.
    EXPECT_EQ(next_times("0 0 1-31/10 * 1", "UTC", "2024-09-01T00:00:00.000Z", 3),
        (Texts { "2024-09-02T00:00:00.000Z", "2024-09-09T00:00:00.000Z", "2024-09-11T00:00:00.000Z" }));
    EXPECT_TRUE(next_times("0 0 31 2 *", "UTC", "2024-01-01T00:00:00.000Z", 1).empty());
}

// New York is five hours behind UTC in winter and four in summer, so 09:00 there is 14:00 or 13:00
// UTC. On 3 November the first 01:30 is 05:30 UTC; the second, at 06:30 UTC, must not appear.
TEST(Cron, EvaluatesInTheTimeZoneAcrossDaylightSavingChanges)
{
    EXPECT_EQ(next_times("0 9 * * *", "America/New_York", "2024-01-15T00:00:00.000Z", 1),
        (Texts { "2024-01-15T14:00:00.000Z" }));
    EXPECT_EQ(next_times("0 9 * * *", "America/New_York", "2024-07-15T00:00:00.000Z", 1),
        (Texts { "2024-07-15T13:00:00.000Z" }));
    // 02:30 does not exist on 10 March 2024 in New York: that day is skipped.
    EXPECT_EQ(next_times("30 2 * * *", "America/New_York", "2024-03-09T12:00:00.000Z", 1),
        (Texts { "2024-03-11T06:30:00.000Z" }));
    // 01:30 happens twice on 3 November 2024: the task runs once, at the first.
    EXPECT_EQ(next_times("30 1 * * *", "America/New_York", "2024-11-03T00:00:00.000Z", 2),
        (Texts { "2024-11-03T05:30:00.000Z", "2024-11-04T06:30:00.000Z" }));
    // An unknown zone name gives an empty result that the caller can test.
    EXPECT_FALSE(find_time_zone("Mars/Olympus_Mons"));
}

TEST(Cron, TimeTextsRoundTrip)
{
    // The moment holds whole seconds, so the .123 is dropped and written back as .000.
    auto moment = at("2024-02-29T23:59:58.123Z");
    EXPECT_EQ(utc_text(moment), "2024-02-29T23:59:58.000Z");
    // A date alone, a time without the final Z and free text that merely ends in Z are all
    // refused.
    for (auto text : { "2024-02-29", "2024-02-29T23:59:58", "yesterday at noon Z" })
        EXPECT_FALSE(parse_utc_text(text)) << text;
}

}
