#include "platform/os/process_tree.h"

#include "platform/os/unique_fd.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

// NB: glibc 2.36's header lacks C linkage for C++ callers.
extern "C" {
#include <sys/pidfd.h>
}

namespace qm {

namespace {

    // How long one round waits for the killed processes before it looks again: an
    // orphan re-parented meanwhile wakes nobody.
    constexpr auto ROUND_WAIT = std::chrono::milliseconds(20);

    // Every process's parent.
    std::map<pid_t, pid_t> read_parents()
    {
        std::map<pid_t, pid_t> parents;
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return parents;
        while (dirent* entry = ::readdir(proc)) {
            std::string_view name = entry->d_name;
            pid_t pid;
            auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (failure != std::errc() || end != name.data() + name.size())
                continue;
            if (auto stat = read_process_stat(pid))
                parents.emplace(pid, stat->parent);
        }
        ::closedir(proc);
        return parents;
    }

    std::set<pid_t> descendants_of(pid_t ancestor, std::map<pid_t, pid_t> const& parents, LeftTree const& left)
    {
        std::set<pid_t> tree;
        std::set<pid_t> gone;
        for (bool grew = true; grew;) {
            grew = false;
            for (auto const& [pid, parent] : parents) {
                if (tree.contains(pid) || gone.contains(pid) || !(parent == ancestor || tree.contains(parent)))
                    continue;
                (left(pid) ? gone : tree).insert(pid);
                grew = true;
            }
        }
        return tree;
    }

    // Kills every process of `tree`; gives a descriptor of each process hit, to wait on.
    std::vector<UniqueFd> kill_all(pid_t ancestor, std::set<pid_t> const& tree)
    {
        std::vector<UniqueFd> killed;
        for (pid_t pid : tree) {
            UniqueFd process(::pidfd_open(pid, 0));
            if (!process)
                continue;
            // The id may have been given to a stranger since the table was read; the pidfd pins the one checked now.
            auto stat = read_process_stat(pid);
            if (!stat || !(stat->parent == ancestor || tree.contains(stat->parent)))
                continue;
            ::pidfd_send_signal(process.get(), SIGKILL, nullptr, 0);
            killed.push_back(std::move(process));
        }
        return killed;
    }

    // Waits until every killed process has ended, or the round's time is up.
    void wait_a_round(std::vector<UniqueFd> const& killed)
    {
        std::vector<pollfd> waiting;
        for (auto const& process : killed)
            waiting.push_back({ .fd = process.get(), .events = POLLIN, .revents = 0 });
        auto deadline = std::chrono::steady_clock::now() + ROUND_WAIT;
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0)
                return;
            std::erase_if(waiting, [](pollfd const& entry) { return entry.revents != 0; });
            if (waiting.empty())
                return;
        }
    }

    // Reaps every child that has ended; false once no child is left at all.
    bool reap_ended(ReapedChild const& on_reaped)
    {
        for (;;) {
            int status = 0;
            pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid > 0) {
                on_reaped(pid, status);
                continue;
            }
            if (pid < 0 && errno == EINTR)
                continue;
            return !(pid < 0 && errno == ECHILD);
        }
    }

}

std::optional<ProcessStat> read_process_stat(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    // NB: the command name in parentheses may hold spaces and parentheses itself.
    auto after_name = stat.rfind(')');
    if (after_name == std::string::npos)
        return std::nullopt;
    char state;
    long parent;
    if (std::sscanf(stat.c_str() + after_name + 1, " %c %ld", &state, &parent) != 2)
        return std::nullopt;
    return ProcessStat { .state = state, .parent = static_cast<pid_t>(parent) };
}

void become_child_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

void end_descendants(ReapedChild const& on_reaped, LeftTree const& left)
{
    // A process forked while a round kills is either refused by the kernel or
    // seen by the next round; its orphans come back here, so no child left but
    // those that left the tree means no descendant of the tree left.
    pid_t self = ::getpid();
    while (reap_ended(on_reaped)) {
        auto tree = descendants_of(self, read_parents(), left);
        if (tree.empty())
            return;
        wait_a_round(kill_all(self, tree));
    }
}

}
