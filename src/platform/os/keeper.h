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

/// The keeper program: `keeper PROGRAM [ARGUMENT...]` starts PROGRAM with the
/// keeper's own environment and standard streams, and holds its whole tree.
/// Where the system allows, the program runs in a PID namespace of its own
/// (with a user namespace of the keeper's user where only that gives one),
/// whose init is the keeper's child: when that init ends, the kernel ends
/// every process of the namespace, so no process of the tree outlives the
/// keeper, even one that detached or a keeper that was killed. Elsewhere the
/// program is the keeper's child and dies with it, and as child subreaper the
/// keeper keeps every process the program starts, however it detaches, among
/// its own descendants. When the keeper's standard input ends (whoever holds
/// the pipe's other end closed it or died, however), when the keeper's parent
/// process ends (seen as soon as its main thread has ended), when SIGTERM,
/// SIGINT or SIGHUP arrives, or when the program ends, the keeper ends the
/// whole tree forcibly, reaps it and exits as the program did (its exit
/// code, or the signal that ended it). Answers the exit code for a program
/// that could not be started.
int run_keeper(int argc, char** argv);

}
