#pragma once

#include "common/result.h"
#include "platform/os/unique_fd.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qm {

/// Opens `program` for spawn_detached() once it is sure to run: a file of
/// ours that the kernel would execute (executable, on a file system that
/// allows programs, and an ELF image or a script whose "#!" line names an
/// interpreter that exists and is executable). The error is "Unable to start
/// {program}: {reason}".
Result<UniqueFd> open_program(std::filesystem::path const& program);

/// Starts the program open at `program`, named `name`, with `arguments`, in a
/// session of its own, its standard streams on /dev/null and every signal at
/// its default handling, so that it outlives this process; nobody waits for
/// it. It runs from the open file (kept as its descriptor 3), so the file's
/// name may be removed as soon as this returns. A program that cannot be
/// executed is an error.
Result<void> spawn_detached(
    UniqueFd const& program, std::filesystem::path const& name, std::vector<std::string> const& arguments);

/// Ends the process at once with `code`: worker threads may still run, so no
/// static destructor is run. Buffered standard streams are flushed first.
[[noreturn]] void end_process(int code);

}
