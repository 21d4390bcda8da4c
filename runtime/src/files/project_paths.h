#pragma once

#include "files/folder_inodes.h"
#include "files/opened_file.h"
#include "files/os_error.h"
#include "server/api_failure.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qm {

/// Whether `candidate` is `root` or lies below it, compared part by part (links are not resolved).
bool is_inside(std::filesystem::path const& root, std::filesystem::path const& candidate);

/// A path inside a project's folder.
struct ProjectPath {
    /// The project folder joined with the relative path (links are not resolved).
    std::filesystem::path absolute;
    /// "/"-separated and relative to the project folder; "." for the folder itself.
    std::string relative;
    /// The same place with every link resolved (inside the folder): where writes go, so that
    /// writing through a link changes its target rather than replacing the link.
    std::filesystem::path real;
    /// The project folder with its links resolved: `real` lies beneath it.
    std::filesystem::path root;
};

enum class AbsolutePaths { Refused, Accepted };

/// The runtime's own data folder (secrets, database, attachments): no file request reads or
/// changes anything in it, whatever path or link leads there.
class DataFolderFence {
public:
    /// `folder` must exist: its links are resolved once, here.
    explicit DataFolderFence(std::filesystem::path const& folder);

    /// Refuses (403) a path, its links already resolved, that lies in the data folder.
    Reply<void> check(std::filesystem::path const& real) const;
    /// `check` for a folder taken whole (deleted, renamed, searched, copied): refuses (403) the
    /// data folder's own ancestors too. `what` ("deleted", …) names the action in the refusal.
    Reply<void> check_whole(std::filesystem::path const& real, std::string_view what) const;
    /// `check` for a file already open, by what it is rather than by the name it was opened by:
    /// refuses (403) one of the data folder's files under another name (a hard link), and one
    /// that lies in the data folder now.
    Reply<void> check_opened(OpenedFile const&) const;
    std::filesystem::path const& folder() const { return m_folder; }
    /// The data folder's entries whose status was read to tell its files under other names: what
    /// those checks have cost so far.
    std::uint64_t entries_read() const;

private:
    std::filesystem::path m_folder;
    dev_t m_device {};
    std::unique_ptr<FolderInodes> m_files;
};

/// Resolves a project-relative path ("" and "." name the root), or with `AbsolutePaths::Accepted`
/// also an absolute path inside the folder. Refuses "..", and any path whose existing part
/// leads, through symbolic links, out of the folder or into the data folder.
Reply<ProjectPath> resolve_project_path(
    std::filesystem::path const& root, std::string_view path, AbsolutePaths, DataFolderFence const&);

/// Resolves an absolute local path (local previews), following links; refuses the data folder.
Reply<std::filesystem::path> resolve_local_path(std::string_view path, DataFolderFence const&);

/// Opens a resolved path for reading: the very file that was checked at `real`, beneath `root`
/// (both with their links resolved), never one that a link has put in its place since, nor a file
/// of the data folder under another name. Everything sent of a file is read from what this opens.
Reply<OpenedFile> open_resolved_file(
    std::filesystem::path const& root, std::filesystem::path const& real, DataFolderFence const&);
/// `open_resolved_file` for a path inside a project.
Reply<OpenedFile> open_project_file(ProjectPath const&, DataFolderFence const&);

}
