#pragma once

#include "common/result.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace qm {

/// Largest file whose text the editor is given.
inline constexpr std::uintmax_t MAX_TEXT_FILE_BYTES = 10 * 1024 * 1024;

/// A file's text as the editor sees it.
struct TextContent {
    std::string content;
    /// An opaque mark of the stored bytes: any change to the file changes it.
    std::string revision;
    /// "utf-8", or "utf-8-sig" when the file begins with a byte-order mark (not part of `content`).
    std::string encoding;
};

Result<std::string> read_file_bytes(std::filesystem::path const&, std::uintmax_t max_bytes);
/// Who may read a written file: as the umask allows, or its owner alone (mode 0600).
enum class FileAccess { Default, OwnerOnly };

/// Writes through a temporary that is flushed to disk and then replaces the file, so that it is
/// never half-written; the file keeps its mode and owner. A file with more than one name (a hard
/// link), or whose owner cannot be given to a new file, is written in place instead. Files in the
/// data folder `data_dir` have their temporaries in its "tmp" folder; others beside them, under a
/// name that `is_save_temporary` recognises, noted in "tmp" until the write is done.
Result<void> write_file_atomically(std::filesystem::path const&, std::string_view bytes,
    std::filesystem::path const& data_dir, FileAccess = FileAccess::Default);

/// Whether a file name is that of a temporary of `write_file_atomically` beside a file.
bool is_save_temporary(std::string_view file_name);

/// Removes the temporaries that an earlier process left (in the data folder's "tmp" and those
/// noted there), then prepares the folder for this one.
Result<void> prepare_temporary_folder(std::filesystem::path const& data_dir);

/// Serialises this process's writers of one file (by its path with links resolved), so that a
/// check of what the file holds and the write that depends on it are one step.
std::unique_lock<std::mutex> lock_for_writing(std::filesystem::path const& real);

/// The revision of a file's bytes (SHA-256, hexadecimal).
std::string revision_of(std::string_view bytes);
/// The bytes as text; an error for text that is not UTF-8.
Result<TextContent> decode_text(std::string bytes);
/// A file's text: the first error of reading it (see `read_file_bytes`) or of decoding it.
Result<TextContent> read_text_file(std::filesystem::path const&, std::uintmax_t max_bytes);
/// The bytes to store for edited text in the given encoding.
std::string encode_text(std::string_view content, std::string_view encoding);

}
