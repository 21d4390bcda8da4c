#pragma once

#include "common/result.h"
#include "platform/os/unique_fd.h"
#include "server/api_failure.h"

#include <string>

namespace qm {

/// Hands files, folders and web addresses to the desktop's opener program (xdg-open, or the
/// program named by QUILLMERE_RUNTIME_OPENER). The program is started directly with the target
/// as its only argument, never through a shell, with /dev/null for its standard input, output
/// and error, and reaped in the background. What it opens is the user's, not the runtime's:
/// where the runtime runs in the cgroup that the shell made for its keeper's tree, the opener
/// starts in the shell's own cgroup, outside that tree, so that the browser or editor it leaves
/// running outlives the application, and holds none of the runtime's streams, which end with it.
class Opener {
public:
    explicit Opener(std::string program);

    /// Starts the opener; an error when it could not be started (503 when the system gives no
    /// thread to reap it, and the opener is ended again).
    Reply<void> open(std::string const& target) const;

private:
    std::string m_program;
    // The "cgroup.procs" of the shell's cgroup, open for writing; none outside a keeper's cgroup.
    UniqueFd m_outside_tree;
};

}
