#include "platform/os/tree_cgroup.h"

#include "common/cgroup_paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qm {

namespace {

    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    // How long ending a cgroup that a process that has since ended left behind may hold up a start.
    constexpr std::chrono::milliseconds STALE_END_LIMIT { 500 };

    // Names tried before a start goes without a cgroup: each is taken only by a maker of the same id in another
    // PID namespace, or by a sweep of another start in the moment before it is held.
    constexpr int MAKE_ATTEMPTS = 16;

    bool write_text(fs::path const& file, std::string_view text)
    {
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
        return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Whether any process is left in the cgroup or below it.
    bool is_populated(fs::path const& cgroup)
    {
        std::ifstream events(cgroup / "cgroup.events");
        for (std::string line; std::getline(events, line);) {
            if (line.starts_with("populated "))
                return line != "populated 0";
        }
        return false;
    }

    // Kills the cgroup's processes by their ids, where the kernel has no "cgroup.kill" yet.
    void kill_listed(fs::path const& cgroup)
    {
        std::error_code failure;
        for (auto const& entry : fs::directory_iterator(cgroup, failure)) {
            if (entry.is_directory(failure))
                kill_listed(entry.path());
        }
        std::ifstream procs(cgroup / "cgroup.procs");
        for (pid_t pid; procs >> pid;)
            ::kill(pid, SIGKILL);
    }

    // Removes the cgroup and the cgroups below it, deepest first; the first that is still busy stays.
    void remove_cgroup(fs::path const& cgroup)
    {
        std::error_code failure;
        for (auto const& entry : fs::directory_iterator(cgroup, failure)) {
            if (entry.is_directory(failure))
                remove_cgroup(entry.path());
        }
        ::rmdir(cgroup.c_str());
    }

    void end_cgroup(fs::path const& cgroup, std::chrono::milliseconds limit)
    {
        bool killed_at_once = write_text(cgroup / "cgroup.kill", "1");
        UniqueFd events(::open((cgroup / "cgroup.events").c_str(), O_RDONLY | O_CLOEXEC));
        auto deadline = Clock::now() + limit;
        while (is_populated(cgroup)) {
            if (!killed_at_once)
                kill_listed(cgroup);
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            // The kernel marks "cgroup.events" as changed once the last process has gone; a round's wait is
            // short all the same, for the processes that the listed kill missed.
            pollfd changed { .fd = events.get(), .events = POLLPRI, .revents = 0 };
            ::poll(&changed, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 20)));
        }
        remove_cgroup(cgroup);
    }

    // Holds the cgroup's folder: open, and locked for as long as that stays open. Nothing when another holds it,
    // or it is gone.
    UniqueFd hold(fs::path const& cgroup)
    {
        UniqueFd folder(::open(cgroup.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            return {};
        return folder;
    }

    // Ends what a process that has since ended left in cgroups of this name. Its maker holds each for as long
    // as it lives, and a lock is seen the same way from every PID namespace, where process ids are not.
    void end_stale(fs::path const& parent, std::string_view name)
    {
        std::error_code failure;
        for (auto const& entry : fs::directory_iterator(parent, failure)) {
            if (!is_tree_cgroup(entry.path().filename().native(), name))
                continue;
            if (auto held = hold(entry.path()))
                end_cgroup(entry.path(), STALE_END_LIMIT);
        }
    }

}

TreeCgroup::TreeCgroup(std::filesystem::path path, UniqueFd held, UniqueFd procs)
    : m_path(std::move(path))
    , m_held(std::move(held))
    , m_procs(std::move(procs))
{
}

TreeCgroup::TreeCgroup(TreeCgroup&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_held(std::move(other.m_held))
    , m_procs(std::move(other.m_procs))
{
}

TreeCgroup& TreeCgroup::operator=(TreeCgroup&& other) noexcept
{
    if (this != &other) {
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
        m_path = std::exchange(other.m_path, {});
        m_held = std::move(other.m_held);
        m_procs = std::move(other.m_procs);
    }
    return *this;
}

TreeCgroup::~TreeCgroup()
{
    if (!m_path.empty())
        ::rmdir(m_path.c_str());
}

std::optional<TreeCgroup> TreeCgroup::make(std::string_view name, std::filesystem::path const& parent)
{
    auto folder = parent.empty() ? own_cgroup_folder() : std::optional(parent);
    // A process moves between cgroups only when its mover may write the cgroup.procs of both's common parent.
    if (!folder || ::access((*folder / "cgroup.procs").c_str(), W_OK) != 0)
        return std::nullopt;
    end_stale(*folder, name);

    static std::atomic<unsigned> s_made;
    for (int attempt = 0; attempt < MAKE_ATTEMPTS; ++attempt) {
        auto path = *folder / tree_cgroup_name(name, ::getpid(), s_made++);
        if (::mkdir(path.c_str(), 0755) != 0) {
            // A maker in another PID namespace may have the same id.
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        // Until it is held, another start's sweep may take it for stale and remove it: then the next name.
        auto held = hold(path);
        if (!held)
            continue;
        UniqueFd procs(::openat(held.get(), "cgroup.procs", O_WRONLY | O_CLOEXEC));
        if (!procs) {
            if (errno == ENOENT)
                continue;
            ::rmdir(path.c_str());
            return std::nullopt;
        }
        return TreeCgroup(std::move(path), std::move(held), std::move(procs));
    }
    return std::nullopt;
}

void TreeCgroup::end(std::chrono::milliseconds limit)
{
    m_procs.reset();
    end_cgroup(std::exchange(m_path, {}), limit);
    m_held.reset();
}

}
