/*
 * Builds a child's environment by copying the entries of `environ` that no override names, then
 * appending the overrides.
 */
#include "platform/os/environment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace qm {

std::optional<std::string> process_environment(char const* name)
{
    if (char const* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

std::vector<std::string> environment_with(std::vector<EnvironmentVariable> const& overrides)
{
    auto is_overridden = [&](std::string_view entry) {
        // Whole names are compared: an override of "PATH" drops "PATH=/bin" but keeps "PATHS=x".
        // An entry without "=" counts as all name.
        auto name = entry.substr(0, entry.find('='));
        return std::ranges::any_of(overrides, [&](auto const& variable) { return variable.first == name; });
    };
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!is_overridden(*entry))
            entries.emplace_back(*entry);
    }
    for (auto const& [name, value] : overrides)
        entries.push_back(name + "=" + value);
    return entries;
}

}
