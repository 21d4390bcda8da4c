#pragma once

#include "common/result.h"
#include "platform/os/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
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
/// its default handling, so that it outlives this process. It runs from the
/// open file (kept as its descriptor 3), so the file's name may be removed as
/// soon as this returns. A program that cannot be executed is an error; else
/// its process id: a child of this process that nobody waits for unless
/// failure_within() is asked.
Result<pid_t> spawn_detached(
    UniqueFd const& program, std::filesystem::path const& name, std::vector<std::string> const& arguments);

/// Waits up to `limit` for the started child `pid` to fail: once it has ended
/// otherwise than with exit code 0, it is reaped and the answer says how ("it
/// exited at once with code 127", "it was ended at once by signal 11");
/// nothing when it still runs after `limit` or has ended with 0.
std::optional<std::string> failure_within(pid_t pid, std::chrono::milliseconds limit);

/// Ends the process at once with `code`: worker threads may still run, so no
/// static destructor is run. Buffered standard streams are flushed first.
[[noreturn]] void end_process(int code);

}
