#pragma once

#include "common/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qm {

/// Starts `program` with `arguments` in a session of its own, its standard
/// streams on /dev/null, so that it outlives this process; nobody waits for
/// it. A program that cannot be executed is an error.
Result<void> spawn_detached(std::filesystem::path const& program, std::vector<std::string> const& arguments);

/// Ends the process at once with `code`: worker threads may still run, so no
/// static destructor is run. Buffered standard streams are flushed first.
[[noreturn]] void end_process(int code);

}
