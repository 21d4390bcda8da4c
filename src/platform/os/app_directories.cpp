#include "platform/os/app_directories.h"

namespace qm {

namespace {

// An XDG base folder must be absolute to count; otherwise the default under the home folder.
std::filesystem::path base_dir(EnvironmentLookup const& environment, char const* variable, char const* default_under_home)
{
    if (auto value = environment(variable); value && std::filesystem::path(*value).is_absolute())
        return *value;
    if (auto home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / default_under_home;
    return {};
}

std::filesystem::path executable_dir()
{
    std::error_code failed;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::filesystem::path {} : executable.parent_path();
}

}

AppDirectories resolve_app_directories(std::string_view identifier, EnvironmentLookup const& environment)
{
    auto data = base_dir(environment, "XDG_DATA_HOME", ".local/share");
    auto cache = base_dir(environment, "XDG_CACHE_HOME", ".cache");
    return AppDirectories {
        .resource_dir = executable_dir(),
        .app_data_dir = data.empty() ? data : data / identifier,
        .app_cache_dir = cache.empty() ? cache : cache / identifier,
    };
}

}
