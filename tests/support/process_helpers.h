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

/// Whether `pid` is a running descendant of `ancestor`.
inline bool descends_from(pid_t pid, pid_t ancestor)
{
    for (auto parent = parent_of(pid); parent && *parent > 0; parent = parent_of(*parent)) {
        if (*parent == ancestor)
            return true;
    }
    return false;
}

/// The children of process `pid`.
inline std::vector<pid_t> children_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; file >> child;)
        children.push_back(child);
    return children;
}

/// The threads this process holds now.
inline std::size_t thread_count()
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator {}));
}

/// The process group of a running process.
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
