/*
 * Parses reports made of a kind, a space and a number, and logs each known kind once, keeping the
 * logged kinds in a set; a separate environment check tells whether logging is wanted.
 */
#include "platform/first_frame_log.h"

#include "platform/log/log.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace qm {

namespace {

    std::string_view frame_description(std::string_view kind)
    {
        if (kind == "boot")
            return "boot page";
        if (kind == "root")
            return "application root";
        return {};
    }

}

bool first_frame_log_enabled(std::string_view technical_prefix, EnvironmentLookup const& environment)
{
    auto name = fmt::format("{}_FIRST_FRAME_LOG", technical_prefix);
    auto value = environment(name.c_str());
    return value && !value->empty();
}

void FirstFrameLog::record(std::string_view report)
{
    auto space = report.find(' ');
    if (space == std::string_view::npos)
        return;
    auto kind = report.substr(0, space);
    auto description = frame_description(kind);
    auto clock = report.substr(space + 1);
    double milliseconds = 0;
    // The number must fill the rest of the report: "boot 12.5x" stops before the x and is dropped,
    // and so is "boot  12", whose second space does not parse.
    auto [end, failure] = std::from_chars(clock.data(), clock.data() + clock.size(), milliseconds);
    if (description.empty() || failure != std::errc() || end != clock.data() + clock.size()
        || !std::isfinite(milliseconds) || milliseconds < 0 || m_logged.contains(kind))
        return;
    // Noted only after every check, so a malformed report does not use up its kind.
    m_logged.emplace(kind);
    log::info("First frame of the {}: {:.1f} ms since the epoch", description, milliseconds);
}

}
