#pragma once

#include <span>
#include <string>
#include <sys/types.h>

namespace qm {

/// Ends `root` forcibly with every process it started: the members of its
/// process group and its descendants, including those that left the group
/// (setsid, setpgid), and those that were re-parented to this process after
/// their parent ended (see become_child_subreaper) and carry every entry of
/// `adoption_marks` ("NAME=value") in their environment. The tree is frozen
/// first, so that nothing escapes by forking or by being re-parented while it
/// is collected, then killed; returns once the kills have taken effect (bounded
/// by a few seconds), with the re-parented members reaped. Processes that are
/// gone already or cannot be signalled are passed over; nothing is reported.
/// `root` must be a process group leader whose id stays reserved meanwhile (an
/// unreaped child of ours).
void kill_process_tree(pid_t root, std::span<std::string const> adoption_marks = {});

/// Makes this process the one that orphaned descendants are re-parented to
/// (instead of init), so that a daemon that double-forked away from its parent
/// can still be found and ended.
void become_child_subreaper();

}
