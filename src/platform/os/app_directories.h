#pragma once

#include "common/result.h"
#include "platform/os/environment.h"

#include <filesystem>
#include <string_view>

namespace qm {

/// The folders the shell's path services give; computed once at start-up.
/// A folder that cannot be resolved (no home directory) is empty.
struct AppDirectories {
    /// The folder of the executable, where files shipped beside it are found.
    std::filesystem::path resource_dir;
    /// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
    std::filesystem::path app_data_dir;
    /// $XDG_CACHE_HOME (default ~/.cache) joined with the identifier.
    std::filesystem::path app_cache_dir;
};

/// The application's own data folder: `$XDG_DATA_HOME` when it is an absolute
/// path, else `$HOME/.local/share`, joined with `identifier`.
Result<std::filesystem::path> resolve_app_data_dir(
    std::string_view identifier, EnvironmentLookup const& = process_environment);

/// Where the web views keep their data (the page's local storage among it); empty without a data folder.
std::filesystem::path webview_data_dir(AppDirectories const&);

AppDirectories resolve_app_directories(std::string_view identifier, EnvironmentLookup const& = process_environment);

}
