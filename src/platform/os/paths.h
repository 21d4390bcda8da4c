#pragma once

#include "common/result.h"

#include <filesystem>

namespace qm {

/// The running executable's own file, as the kernel names it.
Result<std::filesystem::path> executable_path();

/// The folder that holds the running executable.
Result<std::filesystem::path> executable_directory();

}
