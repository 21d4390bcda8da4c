#pragma once

#include "common/result.h"

#include <filesystem>

namespace qm {

/// Where the running executable is installed: the kernel's name for it without
/// the mark it gets once an update has replaced the file.
std::filesystem::path installed_path(std::filesystem::path const& running);

/// Starts the program installed where the running one came from (so a
/// replaced executable takes over), detached and with the same arguments, and
/// ends this process, whose children (the web view's helpers) then go to the
/// system to be collected. Returns only on failure.
Result<void> restart_process();

}
