/*
 * Turns a five-field cron text into bit sets, with one bit per allowed value, and walks the local
 * calendar of a time zone to find when they next match. Parsing does the checking: a field yields
 * a set or an error, so the search can test bits by index without range checks of its own. The
 * search works in local time, which is what the fields describe, and converts a match to UTC to
 * compare it with the starting moment. Nothing is kept between calls. The text form of a moment is
 * written and read here too.
 */
#include "schedule/cron.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <date/tz.h>
#include <fmt/format.h>
#include <sstream>

namespace qm {

namespace {

    using namespace std::chrono;

    // `names` is null for a field that takes only numbers. `first_name_value` is the number of the
    // first name, so JAN gives 1 and SUN gives 0.
    struct FieldSpec {
        char const* name;
        int min;
        int max;
        std::array<std::string_view, 12> const* names;
        int first_name_value;
    };

    constexpr std::array<std::string_view, 12> MONTH_NAMES { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG",
        "SEP", "OCT", "NOV", "DEC" };
    // Seven names in an array of twelve, so that both tables share one type. The empty entries
    // match nothing, as only three-letter texts are compared with them.
    constexpr std::array<std::string_view, 12> DAY_NAMES { "SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT" };

    // These stand in the order of the fields in the text, since `parse_cron` pairs them by index.
    constexpr FieldSpec FIELDS[] {
        { "minute", 0, 59, nullptr, 0 },
        { "hour", 0, 23, nullptr, 0 },
        { "day of month", 1, 31, nullptr, 0 },
        { "month", 1, 12, &MONTH_NAMES, 1 },
        { "day of week", 0, 7, &DAY_NAMES, 0 },
    };

    // Five years of 366 days, more than the four that normally lie between two 29 Februaries. The
    // bound also ends the search for a date that never comes.
    constexpr int SEARCH_DAYS = 366 * 5;

    std::optional<int> parse_value(std::string_view text, FieldSpec const& spec)
    {
        // A three-letter text that is no name falls through to the number check, so "007" still
        // reads as 7 for the day of week.
        if (spec.names && text.size() == 3) {
            std::string upper(text);
            std::ranges::transform(
                upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            for (std::size_t index = 0; index < spec.names->size(); ++index) {
                if ((*spec.names)[index] == upper)
                    return static_cast<int>(index) + spec.first_name_value;
            }
        }
        int value = 0;
        // `from_chars` stops at the first character it cannot use, so `end` has to be the text's
        // end: "5x" is refused, not read as 5.
        auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value < spec.min
            || value > spec.max)
            return std::nullopt;
        return value;
    }

    // The values one field allows, as a set over [0, max].
    Result<std::vector<bool>> parse_field(std::string_view text, FieldSpec const& spec)
    {
        std::vector<bool> allowed(static_cast<std::size_t>(spec.max) + 1, false);
        auto refuse
            = [&](std::string_view why) { return error(fmt::format("The {} field \"{}\" {}", spec.name, text, why)); };
        std::size_t start = 0;
        // The `<=` makes a trailing comma visible: after "1," the next start equals the text's
        // size, the item is empty and the field is refused.
        while (start <= text.size()) {
            auto comma = text.find(',', start);
            auto item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            if (item.empty())
                return refuse("has an empty item");
            int step = 1;
            bool stepped = false;
            if (auto slash = item.find('/'); slash != std::string_view::npos) {
                auto step_text = item.substr(slash + 1);
                auto [end, failure] = std::from_chars(step_text.data(), step_text.data() + step_text.size(), step);
                if (step_text.empty() || failure != std::errc() || end != step_text.data() + step_text.size()
                    || step < 1 || step > spec.max)
                    return refuse("has an invalid step");
                item = item.substr(0, slash);
                stepped = true;
            }
            int low = spec.min;
            int high = spec.max;
            if (item != "*") {
                auto dash = item.find('-');
                auto first = parse_value(item.substr(0, dash), spec);
                if (!first)
                    return refuse(fmt::format("must hold values from {} to {}", spec.min, spec.max));
                low = *first;
                // A single number with a step runs on to the field's maximum: minute "5/20" gives
                // 5, 25 and 45, while "5" gives 5 alone. The -1 is replaced below by the range's
                // end.
                high = dash == std::string_view::npos ? (stepped ? spec.max : low) : -1;
                if (dash != std::string_view::npos) {
                    auto last = parse_value(item.substr(dash + 1), spec);
                    if (!last)
                        return refuse(fmt::format("must hold values from {} to {}", spec.min, spec.max));
                    high = *last;
                }
                // Ranges do not wrap: "FRI-SUN" is 5 to 0 and is refused, while "FRI-7" covers
                // Friday to Sunday.
                if (high < low)
                    return refuse("has a range that ends before it starts");
            }
            for (int value = low; value <= high; value += step)
                allowed[static_cast<std::size_t>(value)] = true;
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        return allowed;
    }

    // For the day of week this drops index 7, so Sunday has to be copied to index 0 before the
    // conversion.
    template <std::size_t N> std::bitset<N> to_bits(std::vector<bool> const& values)
    {
        std::bitset<N> bits;
        for (std::size_t index = 0; index < N && index < values.size(); ++index)
            bits[index] = values[index];
        return bits;
    }

    bool day_matches(CronExpression const& cron, date::year_month_day const& day)
    {
        bool month_day = cron.days_of_month[static_cast<unsigned>(day.day())];
        // `c_encoding` counts from 0 for Sunday to 6 for Saturday, which is how the seven bits are
        // numbered.
        bool week_day = cron.days_of_week[date::weekday(day).c_encoding()];
        if (cron.any_day_of_month)
            return week_day;
        if (cron.any_day_of_week)
            return month_day;
        return month_day || week_day;
    }

}

Result<CronExpression> parse_cron(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < text.size()) {
        auto start = text.find_first_not_of(" \t", position);
        if (start == std::string_view::npos)
            break;
        auto end = text.find_first_of(" \t", start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        position = end == std::string_view::npos ? text.size() : end;
    }
    if (fields.size() != 5)
        return error(fmt::format(
            "A cron expression has five fields (minute hour day-of-month month day-of-week), not {}", fields.size()));
    std::array<std::vector<bool>, 5> values;
    for (std::size_t index = 0; index < 5; ++index)
        values[index] = QM_TRY(parse_field(fields[index], FIELDS[index]));
    // Sunday may be written 0 or 7.
    if (values[4][7])
        values[4][0] = true;
    return CronExpression {
        .minutes = to_bits<60>(values[0]),
        .hours = to_bits<24>(values[1]),
        .days_of_month = to_bits<32>(values[2]),
        .months = to_bits<13>(values[3]),
        .days_of_week = to_bits<7>(values[4]),
        .any_day_of_month = fields[2].starts_with('*'),
        .any_day_of_week = fields[4].starts_with('*'),
    };
}

Result<date::time_zone const*> find_time_zone(std::string const& name)
{
    try {
        // `locate_zone` reports an unknown name by throwing. The zone it returns belongs to the
        // library, so callers never free it.
        return date::locate_zone(name);
    } catch (std::exception const&) {
        return error(fmt::format("Unknown time zone \"{}\"", name));
    }
}

std::optional<sys_seconds> next_cron_time(CronExpression const& cron, date::time_zone const* zone, sys_seconds after)
{
    auto local_after = zone->to_local(after);
    auto first_day = floor<date::days>(local_after);
    for (int offset = 0; offset <= SEARCH_DAYS; ++offset) {
        auto day = first_day + date::days(offset);
        date::year_month_day date_of_day(day);
        if (!cron.months[static_cast<unsigned>(date_of_day.month())] || !day_matches(cron, date_of_day))
            continue;
        for (int hour = 0; hour < 24; ++hour) {
            if (!cron.hours[static_cast<std::size_t>(hour)])
                continue;
            for (int minute = 0; minute < 60; ++minute) {
                if (!cron.minutes[static_cast<std::size_t>(minute)])
                    continue;
                auto local = date::local_seconds(day) + hours(hour) + minutes(minute);
                // Skips times well in the past without a zone lookup. The margin of three hours
                // leaves those near a clock change to the exact comparison below.
                if (local + hours(3) < local_after)
                    continue;
                auto info = zone->get_info(local);
                if (info.result == date::local_info::nonexistent)
                    continue;
                // Reads the local time as if it were UTC, then takes the offset away: 14:30 at +2
                // hours is 12:30 UTC. For a local time that occurs twice, `first` holds the offset
                // before the change, which gives the earlier moment.
                auto moment = sys_seconds(local.time_since_epoch()) - info.first.offset;
                // Strictly later, so that passing a result back in as `after` finds the following
                // time and not the same one again.
                if (moment > after)
                    return moment;
            }
        }
    }
    return std::nullopt;
}

std::vector<sys_seconds> next_cron_times(
    CronExpression const& cron, date::time_zone const* zone, sys_seconds after, std::size_t count)
{
    std::vector<sys_seconds> times;
    while (times.size() < count) {
        auto next = next_cron_time(cron, zone, after);
        if (!next)
            break;
        times.push_back(*next);
        after = *next;
    }
    return times;
}

// The moment has whole seconds, so the fraction is a fixed ".000" and texts keep one width.
std::string utc_text(sys_seconds moment) { return date::format("%Y-%m-%dT%H:%M:%S.000Z", moment); }

std::optional<sys_seconds> parse_utc_text(std::string_view text)
{
    // Twenty characters are the seconds form with its "Z". A fraction before the "Z" is dropped:
    // "12:00:00.750Z" reads as 12:00:00.
    if (text.size() < 20 || text.back() != 'Z')
        return std::nullopt;
    std::istringstream input(std::string(text.substr(0, 19)));
    sys_seconds moment;
    input >> date::parse("%Y-%m-%dT%H:%M:%S", moment);
    if (input.fail())
        return std::nullopt;
    return moment;
}

}
