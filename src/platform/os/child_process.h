#pragma once

#include "common/result.h"
#include "platform/os/one_slot_channel.h"
#include "platform/os/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace qm {

/// What to start. The child always gets pipes for its standard input, output
/// and error, leads a process group of its own (so that the group can be ended
/// as a whole) and starts with default signal handling.
struct SpawnOptions {
    std::filesystem::path executable;
    /// The arguments after the program's own name.
    std::vector<std::string> arguments;
    /// The complete environment, as "NAME=value" entries.
    std::vector<std::string> environment;
    /// Start the program under this keeper (see keeper.h), which is then the
    /// child: the program's whole tree ends when the child's standard input
    /// closes, whether it is released or this process dies, and the child's
    /// termination is the program's. Where this process may, the keeper starts
    /// in a cgroup of its own (see tree_cgroup.h), and once the keeper has
    /// ended, however, whatever is left in it is ended before the termination
    /// is reported. The termination then comes without waiting for the end of
    /// output pipes that a process which escaped the tree may still hold: what
    /// they hold by then is delivered.
    std::optional<std::filesystem::path> keeper;
    /// The cgroup folder that the keeper's cgroup is made in: this process's
    /// own when empty. One where no cgroup can be made leaves the keeper alone
    /// to end the tree.
    std::filesystem::path keeper_cgroup_parent;
};

enum class OutputStream {
    Stdout,
    Stderr,
};

/// "stdout" or "stderr".
std::string_view stream_name(OutputStream);

/// One line of the child's output, its terminator ("\n", "\r\n" or "\r") kept;
/// the last line of a stream may have none.
struct OutputLine {
    OutputStream stream;
    std::string bytes;
};

/// A pipe could not be read, or the child could not be waited for.
struct ChildError {
    std::string text;
};

/// How the child ended: its exit code, or the signal that ended it.
struct ChildTermination {
    std::optional<int> code;
    std::optional<int> signal;
};

using ChildEvent = std::variant<OutputLine, ChildError, ChildTermination>;

/// The child's events in order for each stream; the termination comes last,
/// after both output streams have ended, and then the channel closes.
using ChildEvents = OneSlotChannel<ChildEvent>;

class ProcessHandle;

/// The shell's hold on a started child: while it is held (and the launcher's
/// waiting thread still holds the process too) the ended child stays a zombie,
/// so its process id cannot be given to another process. Dropping it closes
/// the child's standard input (which ends a keeper and its program's tree)
/// and releases the process without waiting for it.
class ChildProcess {
public:
    ChildProcess(pid_t, std::shared_ptr<ProcessHandle>, UniqueFd stdin_writer, UniqueFd pidfd);
    ChildProcess(ChildProcess&&) = default;
    ChildProcess& operator=(ChildProcess&&) = default;

    /// Also the id of the child's process group.
    pid_t pid() const { return m_pid; }

    /// Closes the child's standard input, as dropping the child does.
    void close_input() { m_stdin_writer.reset(); }

    /// Waits until the child has ended, at most `limit`; true when it has.
    bool wait_for_end(std::chrono::milliseconds limit) const;

private:
    pid_t m_pid;
    std::shared_ptr<ProcessHandle> m_process;
    UniqueFd m_stdin_writer;
    UniqueFd m_pidfd;
};

struct SpawnedChild {
    ChildProcess child;
    std::shared_ptr<ChildEvents> events;
};

/// Starts the program. Its output is read on two threads of the launcher and
/// a third waits for its end; all three deliver through `events`. Fails with
/// "execve({executable}): {system error}" when the program (or the keeper,
/// named then) cannot be started (missing, not executable).
Result<SpawnedChild> spawn_child(SpawnOptions const&);

}
