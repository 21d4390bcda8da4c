#pragma once

#include "platform/os/environment.h"
#include "platform/plugin.h"

#include <filesystem>
#include <optional>

namespace qm {

/// Where the shell's log file goes: the override variable ({prefix}_LOG_DIR)
/// when it is set, UTF-8 and not blank, as given; else the "logs" folder of the
/// data directory (choosing, and migrating, the data directory on the way);
/// nothing without a home directory.
std::optional<std::filesystem::path> resolve_log_dir(EnvironmentLookup const& environment = process_environment);

/// The logging service: level Info, standard output, and the size-limited log
/// file in `log_dir`, opened when the application is built (failing the build
/// when it cannot be opened).
Plugin log_plugin(std::optional<std::filesystem::path> log_dir);

}
