/*
 * Formats the system clock's reading as UTC text of fixed-width fields.
 */
#include "base/time_stamps.h"

#include <chrono>
#include <ctime>
#include <fmt/format.h>

namespace qm {

std::string utc_now()
{
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps what lies below a full second: 1714564800123 ms since the epoch leaves
    // 123.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

}
