#pragma once

#include "platform/os/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qm {

/// A control group (cgroup version 2) of its own for a child's whole tree,
/// made below this process's own: whatever the tree still runs once its
/// keeper has ended, even daemons that detached or when the keeper was
/// killed, is ended from here as one. Only a process that may write the
/// cgroups above it can leave it, as what the runtime opens for the user
/// does.
class TreeCgroup {
public:
    /// Makes one named by tree_cgroup_name() in `parent` (this process's own
    /// cgroup when empty) and holds it, a lock on its folder, for as long as
    /// it lives; nothing where no cgroup can be made there and processes
    /// moved into it and out again. First ends and removes the cgroups of
    /// this name there that nobody holds any more: whoever made them has
    /// ended, in whichever PID namespace it ran.
    static std::optional<TreeCgroup> make(std::string_view name, std::filesystem::path const& parent = {});

    TreeCgroup(TreeCgroup&&) noexcept;
    TreeCgroup& operator=(TreeCgroup&&) noexcept;
    /// Removes it when it is empty and was not ended.
    ~TreeCgroup();

    std::filesystem::path const& path() const { return m_path; }

    /// Its folder, open: a child started with clone3's CLONE_INTO_CGROUP and
    /// this descriptor starts in it.
    int folder_fd() const { return m_held.get(); }

    /// Its "cgroup.procs", open for writing: a child that writes "0" to it
    /// between fork and exec moves into it, and its descendants start there.
    int join_fd() const { return m_procs.get(); }

    /// Kills every process in it (and in cgroups below it), waits until it is
    /// empty, at most `limit`, and removes it; a cgroup still busy then stays
    /// until a later make() of its name.
    void end(std::chrono::milliseconds limit);

private:
    TreeCgroup(std::filesystem::path path, UniqueFd held, UniqueFd procs);

    std::filesystem::path m_path;
    // NB: declared before `m_procs`, so that the lock goes last.
    UniqueFd m_held;
    UniqueFd m_procs;
};

}
