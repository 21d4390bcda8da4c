#pragma once

#include "common/result.h"
#include "files/opened_file.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace qm {

/// Largest file whose text the editor is given.
inline constexpr std::uintmax_t MAX_TEXT_FILE_BYTES = 10 * 1024 * 1024;

/// A file's text as the editor sees it.
struct TextContent {
    std::string content;
    /// An opaque mark of the stored bytes: any change to the file changes it.
    std::string revision;
    /// "utf-8", or "utf-8-sig" when the file begins with a byte-order mark (not part of `content`);
    /// "utf-16" for a file that begins with a UTF-16 byte-order mark, "gb18030" for other text that
    /// is not UTF-8 but decodes as GB18030.
    std::string encoding;
    /// UTF-16 only: the byte order of the file's mark, kept when it is saved.
    bool big_endian {};
};

Result<std::string> read_file_bytes(std::filesystem::path const&, std::uintmax_t max_bytes);
/// Who may read a written file: as the umask allows, or its owner alone (mode 0600).
enum class FileAccess { Default, OwnerOnly };

/// The error of opening the file `name` of the folder `folder` (or AT_FDCWD) for writing when its
/// mode, `status`, leaves this process no write permission (the superuser, whom the system lets
/// write anything, is held to the mode too); none for a file that may be written. `shown` names it.
std::optional<std::string> read_only_refusal(
    int folder, char const* name, struct stat const& status, std::filesystem::path const& shown);

/// Writes all the bytes to `fd` and flushes them to disk; `path` names the file in the errors.
Result<void> write_synced(int fd, std::string_view bytes, std::filesystem::path const& path);

/// Opens a new file in `folder`, the data folder's "tmp" folder or one inside it, with `open` (a call
/// that answers a descriptor, or -1 with `errno` set); where the folder is missing (removed while the
/// runtime runs) it is made again and `open` called once more. Every writer into "tmp" opens its files
/// this way.
int open_in_temporary_folder(std::filesystem::path const& folder, std::function<int()> const& open);

/// Writes one of the runtime's own files (in the data folder `data_dir`) through a temporary in its
/// "tmp" folder that is flushed to disk and then replaces the file, so that it is never
/// half-written; the file keeps its mode and owner, and is refused when read-only
/// (`read_only_refusal`). A file with more than one name (a hard link), or whose owner cannot be
/// given to a new file, is written in place instead, unless it is written for its owner alone: a
/// secret is never written where another name reads it. A link at the file's name is replaced,
/// never followed.
Result<void> write_file_atomically(std::filesystem::path const&, std::string_view bytes,
    std::filesystem::path const& data_dir, FileAccess = FileAccess::Default);

/// A new file in the data folder's "tmp" folder, written in pieces and then moved into place, so
/// that large content never has to be held whole; removed when dropped before that, and by the
/// next start when a crash leaves it behind. Used by one thread at a time.
class TemporaryFile {
public:
    static Result<TemporaryFile> create(std::filesystem::path const& data_dir);
    TemporaryFile(TemporaryFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_path(std::exchange(other.m_path, {}))
        , m_size(other.m_size)
    {
    }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();

    std::filesystem::path const& path() const { return m_path; }
    /// Bytes written so far.
    std::uintmax_t size() const { return m_size; }
    Result<void> append(std::string_view bytes);
    /// Flushes the file to disk and renames it to `destination`, on the data folder's file system.
    Result<void> move_to(std::filesystem::path const& destination);

private:
    TemporaryFile(int fd, std::filesystem::path path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }

    int m_fd { -1 };
    std::filesystem::path m_path;
    std::uintmax_t m_size {};
};

/// How the temporaries of saves beside project files begin.
inline constexpr std::string_view SAVE_TEMPORARY_PREFIX = ".quillmere-save-";
/// Whether a file name is that of a temporary of a save beside a project file.
bool is_save_temporary(std::string_view file_name);
/// The folder of the data folder `data_dir` where each save beside a project file notes its
/// temporary until it is done.
std::filesystem::path save_notes_folder(std::filesystem::path const& data_dir);

/// Removes the temporaries that an earlier process left: all of the data folder's "tmp", those
/// its notes name (found without following a link), and those of saves in the data folder
/// itself; then prepares the folder for this one.
Result<void> prepare_temporary_folder(std::filesystem::path const& data_dir);

/// Serialises this process's writers of one file (by its path with links resolved), so that a
/// check of what the file holds and the write that depends on it are one step.
std::unique_lock<std::mutex> lock_for_writing(std::filesystem::path const& real);

/// The revision of a file's bytes (SHA-256, hexadecimal).
std::string revision_of(std::string_view bytes);
/// The bytes as text; an error for bytes that are none of the encodings of `TextContent`.
Result<TextContent> decode_text(std::string bytes);
/// A file's text: the first error of reading it (see `read_file_bytes`) or of decoding it.
Result<TextContent> read_text_file(std::filesystem::path const&, std::uintmax_t max_bytes);
/// The same for a file already open; `name` names it in the errors.
Result<TextContent> read_text_file(OpenedFile const&, std::string_view name, std::uintmax_t max_bytes);
/// The bytes to store for edited UTF-8 text in the encoding (and byte-order mark) of `original`.
Result<std::string> encode_text(std::string_view content, TextContent const& original);

}
