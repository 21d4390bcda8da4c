#pragma once

#include "common/result.h"

#include <bitset>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace date {
class time_zone;
}

namespace qm {

/// A five-field cron expression: minute (0-59), hour (0-23), day of month (1-31), month (1-12 or
/// JAN-DEC) and day of week (0-7 or SUN-SAT, 0 and 7 both Sunday). Each field is "*" or a list of
/// items separated by ","; an item is a number, a range "a-b", or either of them or "*" followed by
/// "/step". When both day fields are restricted, a day matches when either of them does.
struct CronExpression {
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<32> days_of_month;
    std::bitset<13> months;
    std::bitset<7> days_of_week;
    bool any_day_of_month {};
    bool any_day_of_week {};
};

/// The parsed expression, or a message naming the field at fault.
Result<CronExpression> parse_cron(std::string_view text);

/// The IANA time zone of that name, or a message saying it is unknown.
Result<date::time_zone const*> find_time_zone(std::string const& name);

/// The first time after `after` at which the expression fires in `zone`, at most about five years
/// ahead (nullopt when there is none, as for 31 February). Local times skipped by a change to
/// daylight-saving time do not fire; repeated ones fire once, at their first occurrence.
std::optional<std::chrono::sys_seconds> next_cron_time(
    CronExpression const&, date::time_zone const* zone, std::chrono::sys_seconds after);

/// The next `count` firing times after `after`.
std::vector<std::chrono::sys_seconds> next_cron_times(
    CronExpression const&, date::time_zone const* zone, std::chrono::sys_seconds after, std::size_t count);

/// "2024-05-01T12:00:00.000Z": the runtime's form of a time, sortable as text.
std::string utc_text(std::chrono::sys_seconds);
/// The time of a text in the form of `utc_text` or `utc_now`; nullopt when it has another form.
std::optional<std::chrono::sys_seconds> parse_utc_text(std::string_view);

}
