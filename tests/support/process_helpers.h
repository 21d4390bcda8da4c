#pragma once

#include "platform/os/child_process.h"
#include "support/poll.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace qm::test {

/// Every event of a child until the launcher closes the channel.
inline std::vector<ChildEvent> drain_events(ChildEvents& events)
{
    std::vector<ChildEvent> all;
    while (auto event = events.receive())
        all.push_back(std::move(*event));
    return all;
}

/// The state letter of /proc/{pid}/stat ('Z' for a zombie, 'X' while it is
/// being reaped); nothing once the process is gone.
inline std::optional<char> process_state(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    return stat.at(stat.rfind(')') + 2);
}

/// The parent of a running process; nothing once it is gone.
inline std::optional<pid_t> parent_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state;
    pid_t parent;
    fields >> state >> parent;
    return parent;
}

/// The id a process has in its own PID namespace (the innermost of its ids), as it knows itself; nothing once
/// it is gone.
inline std::optional<pid_t> innermost_id(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("NSpid:"))
            return std::stoi(line.substr(line.find_last_of(" \t") + 1));
    }
    return std::nullopt;
}

/// Whether `pid` is a running descendant of `ancestor`.
inline bool descends_from(pid_t pid, pid_t ancestor)
{
    for (auto parent = parent_of(pid); parent && *parent > 0; parent = parent_of(*parent)) {
        if (*parent == ancestor)
            return true;
    }
    return false;
}

/// The id here of the process that a program under `keeper` announced as `announced`: where the system allows,
/// the program runs in a PID namespace of its own, and the ids its tree knows are those of that namespace.
/// Call it while the process is still a descendant of the keeper; -1 when none is.
inline pid_t id_here(pid_t keeper, pid_t announced)
{
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid > 0 && innermost_id(pid) == announced && descends_from(pid, keeper))
            return pid;
    }
    return -1;
}

/// The process that orphans of the tree under `keeper` are re-parented to: the init of the program's PID
/// namespace, the keeper's child, where there is one; else the keeper itself.
inline pid_t orphans_parent(pid_t keeper)
{
    std::ifstream file("/proc/" + std::to_string(keeper) + "/task/" + std::to_string(keeper) + "/children");
    for (pid_t child; file >> child;) {
        if (innermost_id(child) == 1)
            return child;
    }
    return keeper;
}

/// The process group of a running process.
/// The threads this process holds now.
inline std::size_t thread_count()
{
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator {}));
}

inline pid_t process_group(pid_t pid) { return ::getpgid(pid); }

#ifdef QM_KEEPER_PROGRAM
/// Starts the program under the keeper the build made, as the shell starts its runtime.
inline Result<SpawnedChild> spawn_under_keeper(SpawnOptions options)
{
    options.keeper = QM_KEEPER_PROGRAM;
    return spawn_child(options);
}
#endif

/// Ended: gone, a zombie waiting to be reaped, or being reaped.
inline bool has_ended(pid_t pid)
{
    auto state = process_state(pid);
    return !state || *state == 'Z' || *state == 'X';
}

/// Checks that the process has ended; when it has not, the test fails and the
/// process is killed, so that a missed process neither hangs the test (by
/// holding an output pipe open) nor outlives it.
inline void expect_ended(pid_t pid, std::string_view what)
{
    if (has_ended(pid))
        return;
    ADD_FAILURE() << what << " (" << pid << ") is still running";
    ::kill(pid, SIGKILL);
}

}
