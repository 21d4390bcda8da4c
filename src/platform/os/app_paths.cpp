/*
 * Finds the application's data folder from the environment and the executable's folder from the
 * kernel, returning an error when either is unavailable.
 */
#include "platform/os/app_paths.h"

#include "platform/os/os_error.h"

#include <fmt/format.h>

namespace qm {

Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier, EnvironmentLookup const& environment)
{
    // An unset or relative XDG_DATA_HOME falls through to HOME, which must be absolute too.
    if (auto data_home = environment("XDG_DATA_HOME"); data_home && std::filesystem::path(*data_home).is_absolute())
        return std::filesystem::path(*data_home) / identifier;
    if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute())
        return std::filesystem::path(*home) / ".local" / "share" / identifier;
    return error("Unable to resolve the application data directory: neither XDG_DATA_HOME nor HOME is an absolute path");
}

Result<std::filesystem::path> executable_dir()
{
    std::error_code failure;
    // The error_code overload reports a failed read here instead of throwing.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure)
        return error(fmt::format("Unable to resolve the executable's folder: {}", os_error_text(failure)));
    return executable.parent_path();
}

}
