#pragma once

#include <functional>
#include <optional>
#include <sys/types.h>

namespace qm {

/// Makes this process the one that orphaned descendants are re-parented to
/// (instead of init), so that a daemon that double-forked away from its parent
/// is still one of this process's descendants.
void become_child_subreaper();

struct ProcessStat {
    /// The state letter: 'Z' for a zombie, 'X' while it is being reaped.
    char state;
    pid_t parent;
};

/// What /proc/{pid}/stat says of a process; nothing once it is gone.
std::optional<ProcessStat> read_process_stat(pid_t);

/// Called for every child that end_descendants() reaps, with its wait status.
using ReapedChild = std::function<void(pid_t, int status)>;

/// Whether a descendant, with whatever it started, is no longer of the tree.
using LeftTree = std::function<bool(pid_t)>;

/// Ends every descendant of this process forcibly (SIGKILL), however it left
/// its parent's session or group and whatever its environment, and reaps
/// them all, except those that `left` names and whatever they started;
/// returns once this process has no other child left. Only complete in a
/// child subreaper: elsewhere an orphan is re-parented out of reach.
void end_descendants(ReapedChild const& on_reaped, LeftTree const& left);

}
