#include "platform/os/tree_cgroup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qm {

namespace {

    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    // How long ending a cgroup that a process that has since ended left behind may hold up a start.
    constexpr std::chrono::milliseconds STALE_END_LIMIT { 500 };

    // A path field of /proc/self/mountinfo, whose blanks and backslashes are written as octal escapes.
    std::string unescape_mount_field(std::string_view field)
    {
        std::string text;
        for (std::size_t at = 0; at < field.size(); ++at) {
            unsigned code = 0;
            if (field[at] == '\\' && at + 3 < field.size()
                && std::from_chars(field.data() + at + 1, field.data() + at + 4, code, 8).ptr
                    == field.data() + at + 4) {
                text += static_cast<char>(code);
                at += 3;
            } else {
                text += field[at];
            }
        }
        return text;
    }

    // The folder of this process's own cgroup in the version 2 hierarchy, where that is mounted.
    std::optional<fs::path> own_cgroup_folder()
    {
        std::ifstream groups("/proc/self/cgroup");
        std::optional<std::string> own;
        for (std::string line; std::getline(groups, line);) {
            if (line.starts_with("0::"))
                own = line.substr(3);
        }
        if (!own)
            return std::nullopt;

        std::ifstream mounts("/proc/self/mountinfo");
        for (std::string line; std::getline(mounts, line);) {
            auto separator = line.find(" - ");
            if (separator == std::string::npos)
                continue;
            std::istringstream after(line.substr(separator + 3));
            std::string type;
            if (!(after >> type) || type != "cgroup2")
                continue;
            std::istringstream before(line.substr(0, separator));
            std::string id, parent, device, root, mount_point;
            if (!(before >> id >> parent >> device >> root >> mount_point))
                continue;
            root = unescape_mount_field(root);
            if (root != "/" && *own != root && !own->starts_with(root + "/"))
                continue;
            auto below = root == "/" ? *own : own->substr(root.size());
            return fs::path(unescape_mount_field(mount_point)) / fs::path(below).relative_path();
        }
        return std::nullopt;
    }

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

    // The id of the process that made a cgroup named "{name}.{id}.{count}"; nothing for another name.
    std::optional<pid_t> maker_of(std::string_view folder, std::string_view name)
    {
        if (!folder.starts_with(name) || folder.size() <= name.size() || folder[name.size()] != '.')
            return std::nullopt;
        folder.remove_prefix(name.size() + 1);
        pid_t maker = 0;
        auto [end, failure] = std::from_chars(folder.data(), folder.data() + folder.size(), maker);
        if (failure != std::errc() || end == folder.data() || *end != '.')
            return std::nullopt;
        return maker;
    }

    // Ends what a process that has since ended left in cgroups of this name, as its own end would have.
    void end_stale(fs::path const& parent, std::string_view name)
    {
        std::error_code failure;
        for (auto const& entry : fs::directory_iterator(parent, failure)) {
            auto maker = maker_of(entry.path().filename().native(), name);
            if (maker && *maker != ::getpid() && ::kill(*maker, 0) != 0 && errno == ESRCH)
                end_cgroup(entry.path(), STALE_END_LIMIT);
        }
    }

}

TreeCgroup::TreeCgroup(std::filesystem::path path, UniqueFd procs)
    : m_path(std::move(path))
    , m_procs(std::move(procs))
{
}

TreeCgroup::TreeCgroup(TreeCgroup&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_procs(std::move(other.m_procs))
{
}

TreeCgroup& TreeCgroup::operator=(TreeCgroup&& other) noexcept
{
    if (this != &other) {
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
        m_path = std::exchange(other.m_path, {});
        m_procs = std::move(other.m_procs);
    }
    return *this;
}

TreeCgroup::~TreeCgroup()
{
    if (!m_path.empty())
        ::rmdir(m_path.c_str());
}

std::optional<TreeCgroup> TreeCgroup::make(std::string_view name)
{
    auto own = own_cgroup_folder();
    // A process moves between cgroups only when its mover may write the cgroup.procs of both's common parent.
    if (!own || ::access((*own / "cgroup.procs").c_str(), W_OK) != 0)
        return std::nullopt;
    end_stale(*own, name);

    static std::atomic<unsigned> s_made;
    auto path = *own / fmt::format("{}.{}.{}", name, ::getpid(), s_made++);
    if (::mkdir(path.c_str(), 0755) != 0)
        return std::nullopt;
    UniqueFd procs(::open((path / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
    if (!procs) {
        ::rmdir(path.c_str());
        return std::nullopt;
    }
    return TreeCgroup(std::move(path), std::move(procs));
}

void TreeCgroup::end(std::chrono::milliseconds limit)
{
    m_procs.reset();
    end_cgroup(std::exchange(m_path, {}), limit);
}

}
