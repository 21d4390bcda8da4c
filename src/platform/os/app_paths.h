#pragma once

#include "common/result.h"
#include "platform/os/environment.h"

#include <filesystem>
#include <string_view>

namespace qm {

/// The application's own data folder: `$XDG_DATA_HOME` when it is an
/// absolute path, else `$HOME/.local/share`, joined with `identifier`.
Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier, EnvironmentLookup const& environment = process_environment);

/// The folder of the running executable.
Result<std::filesystem::path> executable_dir();

}
