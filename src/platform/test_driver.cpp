/*
 * Looks up a file path in the environment and returns that file's text, keeping "no driver wanted"
 * (an empty optional) apart from "driver wanted but unreadable" (an error).
 */
#include "platform/test_driver.h"

#include <fmt/format.h>

namespace qm {

Result<std::optional<std::string>> test_driver_script(
    std::string_view technical_prefix, EnvironmentLookup const& environment, FileReader const& read)
{
    // A prefix of "DEMO" looks up DEMO_TEST_DRIVER.
    auto name = fmt::format("{}_TEST_DRIVER", technical_prefix);
    auto path = environment(name.c_str());
    if (!path || path->empty())
        return std::nullopt;
    auto script = read(*path);
    if (!script)
        return error(fmt::format("Unable to read the test driver {}: {}", *path, script.error()));
    return std::optional<std::string>(std::move(*script));
}

}
