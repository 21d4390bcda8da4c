#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qm {

/// The path of the version 2 entry ("0::{path}") of a /proc/{pid}/cgroup
/// text; nothing where the process is in no version 2 hierarchy.
std::optional<std::string> unified_cgroup_path(std::string_view proc_cgroup);

/// That of process `pid`, read now; nothing once it is gone.
std::optional<std::string> unified_cgroup_of(pid_t pid);

/// Whether the cgroup at `path` is `ancestor` or lies below it.
bool is_within_cgroup(std::string_view path, std::string_view ancestor);

/// The folder of a process's cgroup in the version 2 hierarchy, from the
/// texts of its /proc/{pid}/cgroup and /proc/{pid}/mountinfo: below the first
/// cgroup2 mount that shows that cgroup (the hierarchy's own mount, the
/// "unified" one of a hybrid layout, or one of a delegated part of it);
/// nothing where no mount shows it.
std::optional<std::filesystem::path> cgroup_folder(std::string_view proc_cgroup, std::string_view mountinfo);

/// This process's own, read now.
std::optional<std::filesystem::path> own_cgroup_folder();

/// The name of a cgroup made for the tree of the keeper program `keeper`:
/// "{keeper}@{maker's process id}.{count}".
std::string tree_cgroup_name(std::string_view keeper, pid_t maker, unsigned count);

/// Whether `folder` is the name of a cgroup made for the tree of `keeper`.
bool is_tree_cgroup(std::string_view folder, std::string_view keeper);

}
