#pragma once

#include "common/result.h"
#include "platform/os/unique_fd.h"
#include "server/api_failure.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace qm {

/// A regular file open for reading, as it was when it was opened. Everything served of it is
/// read from this descriptor, so a name that changes meanwhile changes nothing of the reply.
struct OpenedFile {
    UniqueFd fd;
    std::uintmax_t size {};
    dev_t device {};
    ino_t inode {};
    /// How many names the file has: more than one for a hard link.
    nlink_t links {};
};

/// An open beneath a folder: the descriptor, or the error number of the open that failed (ELOOP or
/// EXDEV where a link or ".." was on the way).
struct OpenAttempt {
    UniqueFd fd;
    int error_number {};
};

/// Opens `relative` beneath the folder `root` with `flags` (those of `open`, O_CREAT aside), following
/// no link on the way, the last name included: both are paths whose links were resolved beforehand.
/// Uses `openat2` with RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS and RESOLVE_NO_MAGICLINKS, or, where the
/// system has no `openat2`, a walk of O_NOFOLLOW opens from the root of the file system.
OpenAttempt open_beneath(std::filesystem::path const& root, std::filesystem::path const& relative, int flags);

/// Opens the regular file at `relative` beneath the folder `root` for reading, following no link
/// on the way, the last name included: `root` and `relative` are paths whose links were resolved
/// (and checked) beforehand, and a name that has become a link since is refused (403) rather than
/// followed. Uses `openat2` with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, or, where the system has
/// no `openat2`, a walk of O_NOFOLLOW opens. A folder, FIFO or device is refused (404) without
/// waiting for a writer; so is a name that is missing.
Reply<OpenedFile> open_file_beneath(std::filesystem::path const& root, std::filesystem::path const& relative);

/// The regular file open as `fd` (named `path` in the errors); a folder, FIFO or device is refused (404).
Reply<OpenedFile> opened_file(UniqueFd fd, std::filesystem::path const& path);

/// Opens a file that is not the user's (the runtime's own attachments) for reading; it must be a
/// regular file and its last name no link.
Reply<OpenedFile> open_own_file(std::filesystem::path const& path);

/// The bytes at `offset`, at most `length` of them; fewer only at the end of the file.
Result<std::string> read_opened_file(OpenedFile const&, std::uintmax_t offset, std::size_t length);

}
