#pragma once

#include "common/result.h"
#include "platform/os/environment.h"

#include <filesystem>
#include <optional>

namespace qm {

/// The user's home directory: USERPROFILE, else HOME, used as given.
std::optional<std::filesystem::path> home_directory(EnvironmentLookup const& environment = process_environment);

/// The data directory in the user's home; "Unable to resolve the user home directory" without one.
Result<std::filesystem::path> resolve_data_dir(EnvironmentLookup const& environment = process_environment);

/// Chooses the data directory in `home`, moving the legacy product's directory
/// into its place when the new one is absent or holds nothing but logs. Never
/// fails: file-system errors leave things as they are.
std::filesystem::path select_data_dir(std::filesystem::path const& home);

/// True when `directory` holds "foundation.sqlite3" or ".env" as a regular file.
bool dir_has_user_data(std::filesystem::path const& directory);

}
