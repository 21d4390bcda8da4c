/*
 * Works out the per-user data and cache folders from the environment, and adds the executable's
 * folder. Both per-user folders go through one lookup that may fail. resolve_app_data_dir hands
 * that error to its caller, while resolve_app_directories turns a failure into an empty path.
 */
#include "platform/os/app_directories.h"

#include "platform/os/paths.h"

#include <fmt/format.h>

namespace qm {

namespace {

    namespace fs = std::filesystem;

    // An XDG base folder must be absolute to count; otherwise the default under the home folder.
    Result<fs::path> base_dir(
        EnvironmentLookup const& environment, char const* kind, char const* variable, char const* default_under_home)
    {
        if (auto value = environment(variable); value && fs::path(*value).is_absolute())
            return fs::path(*value);
        if (auto home = environment("HOME"); home && fs::path(*home).is_absolute())
            return fs::path(*home) / default_under_home;
        return error(fmt::format(
            "Unable to resolve the application {} directory: neither {} nor HOME is an absolute path", kind, variable));
    }

}

Result<fs::path> resolve_app_data_dir(std::string_view identifier, EnvironmentLookup const& environment)
{
    // With HOME=/home/u, no XDG_DATA_HOME and identifier "app" this gives
    // /home/u/.local/share/app.
    return QM_TRY(base_dir(environment, "data", "XDG_DATA_HOME", ".local/share")) / identifier;
}

fs::path webview_data_dir(AppDirectories const& directories)
{
    // An empty folder must stay empty: joined with "webview" it would become a relative path,
    // resolved against the working directory.
    return directories.app_data_dir.empty() ? fs::path() : directories.app_data_dir / "webview";
}

AppDirectories resolve_app_directories(std::string_view identifier, EnvironmentLookup const& environment)
{
    auto cache = base_dir(environment, "cache", "XDG_CACHE_HOME", ".cache");
    return AppDirectories {
        .resource_dir = executable_directory().value_or(fs::path {}),
        .app_data_dir = resolve_app_data_dir(identifier, environment).value_or(fs::path {}),
        .app_cache_dir = cache ? *cache / identifier : fs::path {},
    };
}

}
