#pragma once

#include "files/opened_file.h"
#include "files/project_paths.h"
#include "platform/os/unique_fd.h"
#include "server/api_failure.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// A name in a project folder that is open: every change of the name is made through the folder's
/// descriptor, never through its path again, so that a folder on the way renamed, or exchanged with
/// a link, after the check moves no change anywhere else.
struct EntryPlace {
    UniqueFd folder;
    /// Where the folder was once it was open, for messages and notes.
    std::filesystem::path folder_path;
    std::string name;

    std::filesystem::path path() const { return folder_path / name; }
};

enum class MissingFolders { Refused, Created };

/// The place of a file that is written: the folder of `path.real`, so that writing through a link
/// changes its target. With `MissingFolders::Created` the folders that are missing are made, each
/// in the one before. Refused (403) when a folder on the way has become a link since the check,
/// or lies, now, outside the project or inside the data folder.
Reply<EntryPlace> file_place(ProjectPath const&, DataFolderFence const&, MissingFolders);

/// The place of an entry that is renamed or deleted: the folder that holds the name itself, so
/// that a link is renamed or deleted rather than its target. Refused as `file_place` is.
Reply<EntryPlace> entry_place(ProjectPath const&, DataFolderFence const&);

/// The file at the place, open for reading with its name followed no further than the folder: a
/// link there is refused (403), and so are a folder (400) and one of the data folder's files
/// under another name (403). None when nothing has that name.
Reply<std::optional<OpenedFile>> open_existing_file(EntryPlace const&, DataFolderFence const&);

enum class Replacing { Allowed, Refused };

/// Writes the file at the place through a temporary in its folder that is flushed to disk and
/// renamed over it, so that it is never half-written; with `Replacing::Refused` the temporary only
/// takes a name that nothing has (409 otherwise). A file that is replaced keeps its mode and owner;
/// one without write permission is refused (403) with the error of opening it for writing, also
/// for the superuser. A file with more than one name (a hard link), or whose owner cannot be given
/// to a new file, is written in place instead, unless it is one of the data folder's files. The
/// temporary is named as `is_save_temporary` recognises and noted in the data folder `data_dir`
/// until the write is done, so that the next start removes it after a crash.
Reply<void> write_project_file(EntryPlace const&, std::string_view bytes, Replacing,
    std::filesystem::path const& data_dir, DataFolderFence const&);

/// Gives the entry another name in its folder; 409 when the name is taken.
Reply<void> rename_entry(EntryPlace const&, std::string const& new_name);

/// Deletes the entry, a folder with all it holds, following no link: each folder inside is opened
/// from the one that holds it.
Reply<void> remove_entry(EntryPlace const&);

}
