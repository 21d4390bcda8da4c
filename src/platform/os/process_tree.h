#pragma once

#include <sys/types.h>

namespace qm {

/// Ends `root` forcibly with every process it started: the members of its
/// process group and its descendants, including those that left the group
/// (setsid, setpgid). The tree is frozen first, so that nothing escapes by
/// forking or by being re-parented while it is collected, then killed; returns
/// once the kills have taken effect (bounded by a few seconds). Processes that
/// are gone already or cannot be signalled are passed over; nothing is reported.
/// `root` must be a process group leader whose id stays reserved meanwhile (an
/// unreaped child of ours).
void kill_process_tree(pid_t root);

}
