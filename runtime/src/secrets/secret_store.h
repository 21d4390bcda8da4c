#pragma once

#include "common/result.h"
#include "secrets/env_file.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace qm {

/// One change of a secret: its new value, or its removal (no value).
struct SecretChange {
    std::string name;
    std::optional<std::string> value;
};

class SecretStore;

/// A store of secrets as the start found it, with what it found wrong and went on despite.
struct OpenedSecretStore {
    std::unique_ptr<SecretStore> store;
    /// For the log and standard error: a secrets file that could not be read, and kept aside.
    std::vector<std::string> faults;
    /// For the log: what the start changed (the secrets of an earlier build moved).
    std::vector<std::string> notes;
};

/// The secrets the runtime holds (API keys, app secrets, managed environment values), kept out of
/// the database in the data folder's ".env" file (see `parse_env_file`), which only the user can
/// read. What the file holds is what is served: a file changed by hand is read again at the next
/// question. Every change is made at once to the file as it is then, line for line (see
/// `env_file_with`), through a temporary that takes the file's place only while the file is still
/// the one the change was made to: an editor's save meanwhile is taken up and changed in turn. The file
/// it replaces is emptied once the new one is in place where another name of it (a hard link)
/// remains, so that no such name keeps a secret. Its lock is taken last: callers may hold the
/// store's lock.
class SecretStore {
public:
    /// The name of the file in the data folder.
    static constexpr char const* FILE_NAME = ".env";
    /// The file of an earlier build, whose secrets the start moves into ".env" and then removes.
    static constexpr char const* EARLIER_FILE_NAME = "secrets.json";

    /// Reads ".env" of `data_dir`, or starts empty when there is none; folds in a "secrets.json"
    /// that an earlier build left, which is then removed and emptied. A file that cannot be read at
    /// all (not a regular file, no text, not readable) is kept aside under its name followed by
    /// ".unreadable-" and the time, named among the faults, and the store starts without it; the
    /// lines of a ".env" that are not read are named among the notes. An error when such a file
    /// cannot be kept aside or the earlier secrets cannot be moved.
    static Result<OpenedSecretStore> open(std::filesystem::path const& data_dir);

    std::optional<std::string> get(std::string_view name) const;
    /// The stored value's length in characters (0 when absent): what a masked field draws.
    std::int64_t length(std::string_view name) const;
    Result<void> set(std::string const& name, std::string const& value);
    Result<void> erase(std::string_view name);
    /// Makes all the changes in one write of the file, or none of them; an error too when the file has
    /// been changed by hand into one that cannot be read.
    Result<void> apply(std::vector<SecretChange> const&);
    /// The names that start with `prefix`, in name order.
    std::vector<std::string> names_with_prefix(std::string_view prefix) const;

    explicit SecretStore(std::filesystem::path data_dir)
        : m_data_dir(std::move(data_dir))
    {
    }

private:
    /// Which file ".env" was, and how it stood, when it was last read or written.
    struct FileStamp {
        dev_t device {};
        ino_t inode {};
        off_t size {};
        std::int64_t modified_ns {};
        bool operator==(FileStamp const&) const = default;
    };
    static FileStamp stamp_of(struct stat const&);

    std::filesystem::path file_path() const;
    /// Reads ".env" again when it has changed since it was last read or written; the mutex is held.
    void refresh() const;
    /// Takes `text` as what ".env" holds, as `status` found it (none: there is no file, or none that can be read),
    /// naming the lines that are not read where the text is new to the store, in the log or in `notes`. The mutex
    /// is held.
    void take(
        std::optional<std::string> text, struct stat const* status, std::vector<std::string>* notes = nullptr) const;
    Result<void> apply_locked(int folder, std::vector<SecretChange> const&);

    std::filesystem::path m_data_dir;
    mutable std::mutex m_mutex;
    mutable SecretValues m_values;
    /// What ".env" held when the runtime last read or wrote it; none while there is none.
    mutable std::optional<std::string> m_file_text;
    mutable std::optional<FileStamp> m_stamp;
    /// The file was read or written so recently that a change within the same tick of its clock would keep
    /// its stamp: its text is compared at the next question.
    mutable bool m_recent {};
};

/// Whether a value is the mask that the page draws for a stored secret ("*" repeated), which
/// must never be stored as the secret itself.
bool is_secret_mask(std::string_view value);

/// Characters of a UTF-8 text (code points), for the lengths that masks are drawn from.
std::int64_t character_count(std::string_view text);

}
