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
/// killed, is ended from here as one. Processes cannot leave it unless they
/// may write the cgroups above it.
class TreeCgroup {
public:
    /// Makes one named "{name}.{this process's id}.{count}"; nothing where
    /// this process has no cgroup version 2 that it may make one in and move
    /// processes out of. First ends and removes those of this name that a
    /// process that has since ended left behind.
    static std::optional<TreeCgroup> make(std::string_view name);

    TreeCgroup(TreeCgroup&&) noexcept;
    TreeCgroup& operator=(TreeCgroup&&) noexcept;
    /// Removes it when it is empty and was not ended.
    ~TreeCgroup();

    /// Its "cgroup.procs", open for writing: a child that writes "0" to it
    /// between fork and exec moves into it, and its descendants start there.
    int join_fd() const { return m_procs.get(); }

    /// Kills every process in it (and in cgroups below it), waits until it is
    /// empty, at most `limit`, and removes it; a cgroup still busy then stays
    /// until a later make() of its name.
    void end(std::chrono::milliseconds limit);

private:
    TreeCgroup(std::filesystem::path path, UniqueFd procs);

    std::filesystem::path m_path;
    UniqueFd m_procs;
};

}
