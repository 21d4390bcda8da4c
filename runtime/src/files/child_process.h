#pragma once

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qm {

/// How the runtime starts a program: directly, never through a shell.
struct ChildProcessOptions {
    /// The program (looked up in PATH) followed by its arguments.
    std::vector<std::string> arguments;
    /// Its environment ("NAME=value" entries); the runtime's own when absent.
    std::optional<std::vector<std::string>> environment;
    /// Descriptors that become its standard input and output; the runtime's own when -1.
    int input { -1 };
    int output { -1 };
    /// Its standard error goes to /dev/null rather than to the runtime's log.
    bool discard_errors {};
    /// The folder it starts in; the runtime's own when empty.
    std::filesystem::path working_dir;
    /// It leads a process group of its own, which can then be ended as a whole.
    bool own_process_group {};
    /// The "cgroup.procs" of a cgroup, open for writing, that it moves into before the program runs
    /// (where that cgroup takes it); it starts in the runtime's own when -1.
    int cgroup { -1 };
};

/// Starts the child as a clean process: every signal at its default disposition and none
/// blocked (the runtime blocks its stop signals and ignores SIGPIPE), and no descriptor of the
/// runtime's but its standard streams. Answers its process id.
Result<pid_t> start_child_process(ChildProcessOptions const&);

}
