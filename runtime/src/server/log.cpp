/*
 * Writes time-stamped lines to standard output under one process-wide mutex, so that lines from
 * several threads do not mix; faults go to standard error as well.
 */
#include "server/log.h"

#include "base/time_stamps.h"

#include <cstdio>
#include <fmt/format.h>
#include <mutex>

namespace qm {

void log_line(std::string_view text)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    fmt::print(stdout, "{} {}\n", utc_now(), text);
    std::fflush(stdout);
}

void log_fault(std::string_view text)
{
    log_line(text);
    fmt::print(stderr, "{}\n", text);
    std::fflush(stderr);
}

}
