#pragma once

#include <regex>
#include <string>
#include <vector>

namespace qm::test {

inline std::regex const SIDECAR_STAMP(R"(\[\+(\d+\.\d)s\] )");

/// The sidecar log with every time stamp written as "[+T] ", for exact comparison.
inline std::string without_stamps(std::string const& log) { return std::regex_replace(log, SIDECAR_STAMP, "[+T] "); }

/// The seconds of every entry, in order.
inline std::vector<double> stamps(std::string const& log)
{
    std::vector<double> seconds;
    for (std::sregex_iterator match(log.begin(), log.end(), SIDECAR_STAMP), end; match != end; ++match)
        seconds.push_back(std::stod((*match)[1]));
    return seconds;
}

}
