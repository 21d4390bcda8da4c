/*
 * Finds the user's home directory and settles which folder in it holds the application's data.
 * Control runs from the environment lookup through home_directory to select_data_dir, which may
 * delete or rename folders, so asking for the data directory is not a mere query. Once the legacy
 * folder has been moved, later calls find the new one in place and return it.
 */
#include "lib/startup/data_dir.h"

#include "platform/os/files.h"
#include "product/product_config.h"

namespace qm {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view LOGS_ENTRY = "logs";

    bool is_existing_directory(fs::path const& path)
    {
        // An error counts as "no", so a path that cannot be examined is handled like an absent one
        // and nothing is thrown.
        std::error_code ignored;
        return fs::is_directory(path, ignored);
    }

    bool is_existing_file(fs::path const& path)
    {
        std::error_code ignored;
        return fs::is_regular_file(path, ignored);
    }

    // True when every readable entry is named "logs"; nothing when the listing cannot start.
    std::optional<bool> holds_only_logs(fs::path const& directory)
    {
        std::error_code failure;
        fs::directory_iterator entries(directory, failure);
        if (failure)
            return std::nullopt;
        for (auto end = fs::directory_iterator(); entries != end; entries.increment(failure)) {
            if (failure)
                break;
            if (entries->path().filename() != LOGS_ENTRY)
                return false;
        }
        // An empty folder also ends up here, since no entry contradicts the rule.
        return true;
    }

}

std::optional<fs::path> home_directory(EnvironmentLookup const& environment)
{
    if (auto profile = environment("USERPROFILE"))
        return fs::path(*profile);
    if (auto home = environment("HOME"))
        return fs::path(*home);
    return std::nullopt;
}

Result<fs::path> resolve_data_dir(EnvironmentLookup const& environment)
{
    auto home = home_directory(environment);
    if (!home)
        return error("Unable to resolve the user home directory");
    return select_data_dir(*home);
}

fs::path select_data_dir(fs::path const& home)
{
    fs::path new_dir = home / PRODUCT_CONFIG->paths.dataDirName;
    fs::path legacy_dir = home / PRODUCT_CONFIG->migration.legacyDataDirName;

    // The new folder gives way only when the legacy one has something to offer: with just "logs"
    // in the new one and ".env" in the legacy one, the new one is removed and the move below can
    // happen. A listing that cannot start counts as false and keeps the folder.
    if (is_existing_directory(new_dir) && holds_only_logs(new_dir).value_or(false) && !dir_has_user_data(new_dir)
        && dir_has_user_data(legacy_dir)) {
        std::error_code ignored;
        fs::remove_all(new_dir, ignored);
    }

    if (path_exists(new_dir))
        return new_dir;
    if (!path_exists(legacy_dir))
        return new_dir;
    std::error_code ignored;
    fs::create_directories(new_dir.parent_path(), ignored);
    std::error_code rename_failure;
    fs::rename(legacy_dir, new_dir, rename_failure);
    // After a failed rename the legacy folder stays in use, so the existing data remains
    // reachable.
    return rename_failure ? legacy_dir : new_dir;
}

bool dir_has_user_data(fs::path const& directory)
{
    return is_existing_file(directory / "foundation.sqlite3") || is_existing_file(directory / ".env");
}

}
