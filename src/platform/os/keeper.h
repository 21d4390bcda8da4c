#pragma once

namespace qm {

/// How a keeper's start is reported to whoever started it: through the pipe
/// on descriptor KEEPER_START_REPORT_FD, one StartFailure when the keeper or
/// its program could not be started; the pipe closes without one once the
/// program runs.
inline constexpr int KEEPER_START_REPORT_FD = 3;

struct StartFailure {
    enum class Stage : int {
        Keeper,
        Program,
    };
    Stage stage;
    /// The errno of the failed start.
    int error;
};

/// The keeper program: `keeper PROGRAM [ARGUMENT...]` starts PROGRAM as its
/// child, with the keeper's own environment and standard streams, and holds
/// its whole tree. The program runs in the keeper's own PID, mount and user
/// namespaces and dies with the keeper; as child subreaper the keeper keeps
/// every process the program starts, however it detaches, among its own
/// descendants. When the keeper's standard input ends (whoever holds the
/// pipe's other end closed it or died, however), when the keeper's parent
/// process ends (seen as soon as its main thread has ended), when SIGTERM,
/// SIGINT or SIGHUP arrives, or when the program ends, the keeper ends the
/// whole tree forcibly, reaps it and exits as the program did (its exit code,
/// or the signal that ended it). A descendant that moved out of the keeper's
/// cgroup has left the tree and runs on. What the program started outlives a
/// keeper that is itself killed, unless the keeper runs in a cgroup of its
/// own (see tree_cgroup.h) that its starter ends then. Answers the exit code
/// for a program that could not be started.
int run_keeper(int argc, char** argv);

}
