#include "platform/os/process_tree.h"

#include "platform/os/unique_fd.h"

#include <algorithm>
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
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

// NB: glibc 2.36's header lacks C linkage for C++ callers.
extern "C" {
#include <sys/pidfd.h>
}

namespace qm {

namespace {

    constexpr auto KILL_WAIT_LIMIT = std::chrono::seconds(5);

    struct ProcessLinks {
        pid_t parent;
        pid_t group;
    };

    // Parent and process group from /proc/{pid}/stat; nothing when the process is gone.
    std::optional<ProcessLinks> read_links(pid_t pid)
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
        long parent, group;
        if (std::sscanf(stat.c_str() + after_name + 1, " %c %ld %ld", &state, &parent, &group) != 3)
            return std::nullopt;
        return ProcessLinks { static_cast<pid_t>(parent), static_cast<pid_t>(group) };
    }

    std::map<pid_t, ProcessLinks> read_process_table()
    {
        std::map<pid_t, ProcessLinks> table;
        DIR* proc = ::opendir("/proc");
        if (!proc)
            return table;
        while (dirent* entry = ::readdir(proc)) {
            std::string_view name = entry->d_name;
            pid_t pid;
            auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (failure != std::errc() || end != name.data() + name.size())
                continue;
            if (auto links = read_links(pid))
                table.emplace(pid, *links);
        }
        ::closedir(proc);
        return table;
    }

    bool belongs_to_tree(ProcessLinks links, pid_t root, std::set<pid_t> const& tree)
    {
        return links.group == root || tree.contains(links.parent);
    }

    // Whether the process's environment holds every mark; a process without
    // marks to look for, or whose environment cannot be read, holds none.
    bool carries_marks(pid_t pid, std::span<std::string const> marks)
    {
        if (marks.empty())
            return false;
        std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        std::set<std::string, std::less<>> entries;
        for (std::string entry; std::getline(file, entry, '\0');)
            entries.insert(std::move(entry));
        return std::ranges::all_of(marks, [&](std::string const& mark) { return entries.contains(mark); });
    }

    bool adopted_member(pid_t pid, ProcessLinks links, pid_t root, std::span<std::string const> marks)
    {
        return pid != root && links.parent == ::getpid() && carries_marks(pid, marks);
    }

    // The processes of the tree as the table shows them: the root, its group,
    // the marked processes re-parented to us, and the descendants of any of them.
    std::set<pid_t> collect_tree(
        pid_t root, std::span<std::string const> marks, std::map<pid_t, ProcessLinks> const& table)
    {
        std::set<pid_t> tree { root };
        for (auto const& [pid, links] : table) {
            if (adopted_member(pid, links, root, marks))
                tree.insert(pid);
        }
        for (bool grew = true; grew;) {
            grew = false;
            for (auto const& [pid, links] : table) {
                if (!tree.contains(pid) && belongs_to_tree(links, root, tree)) {
                    tree.insert(pid);
                    grew = true;
                }
            }
        }
        return tree;
    }

    void wait_until_ended(std::map<pid_t, UniqueFd> const& processes)
    {
        std::vector<pollfd> waiting;
        for (auto const& [pid, fd] : processes)
            waiting.push_back({ .fd = fd.get(), .events = POLLIN, .revents = 0 });
        auto deadline = std::chrono::steady_clock::now() + KILL_WAIT_LIMIT;
        while (!waiting.empty()) {
            auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count())) < 0)
                return;
            std::erase_if(waiting, [](pollfd const& entry) { return entry.revents != 0; });
        }
    }

}

void kill_process_tree(pid_t root, std::span<std::string const> adoption_marks)
{
    // Stopped processes can neither fork nor exit, so the tree holds still while it is collected.
    ::kill(-root, SIGSTOP);
    std::map<pid_t, UniqueFd> frozen;
    std::set<pid_t> adopted;
    for (bool found_more = true; found_more;) {
        found_more = false;
        auto table = read_process_table();
        auto tree = collect_tree(root, adoption_marks, table);
        for (pid_t pid : tree) {
            if (frozen.contains(pid))
                continue;
            UniqueFd process(::pidfd_open(pid, 0));
            if (!process)
                continue;
            // The id may have been reused since the table was read; the pidfd pins the process we check now.
            auto links = read_links(pid);
            if (pid != root
                && (!links
                    || !(belongs_to_tree(*links, root, tree) || adopted_member(pid, *links, root, adoption_marks))))
                continue;
            ::pidfd_send_signal(process.get(), SIGSTOP, nullptr, 0);
            if (pid != root && links->parent == ::getpid())
                adopted.insert(pid);
            frozen.emplace(pid, std::move(process));
            found_more = true;
        }
    }
    ::kill(-root, SIGKILL);
    for (auto const& [pid, process] : frozen)
        ::pidfd_send_signal(process.get(), SIGKILL, nullptr, 0);
    wait_until_ended(frozen);
    // Re-parented members are our children now: nobody else would collect them.
    for (pid_t pid : adopted) {
        siginfo_t info {};
        ::waitid(P_PIDFD, static_cast<id_t>(frozen.at(pid).get()), &info, WEXITED | WNOHANG);
    }
}

void become_child_subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

}
