#include "secrets/secret_store.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "common/json.h"
#include "common/json_parse.h"
#include "files/os_error.h"
#include "files/text_files.h"
#include "server/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // A save that finds ".env" changed under it starts again; an editor that saves faster than the runtime writes
    // holds it off at most this often.
    constexpr int MAX_SAVE_ATTEMPTS = 100;
    // Longer than any tick of a file system's clock: a file changed within it may change again keeping its time.
    constexpr std::int64_t RECENT_NS = 2'000'000'000;

    Result<std::string> read_all(int fd, fs::path const& path)
    {
        std::string text;
        char buffer[16384];
        for (off_t offset = 0;;) {
            auto count = ::pread(fd, buffer, sizeof buffer, offset);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return error(describe_os_error("read", path));
            if (count == 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(count));
            offset += count;
        }
    }

    // What reading a secrets file found: nothing there, its text, or why it cannot be read.
    struct SecretsFile {
        bool present {};
        std::optional<std::string> fault;
        std::string text;
        /// The file read, open, as it stood then.
        UniqueFd fd;
        struct stat status { };
    };

    SecretsFile read_secrets_file(int folder, fs::path const& path)
    {
        // NB: a link put in the file's place is not followed: the store's files are its own.
        UniqueFd fd(
            ::openat(folder, path.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!fd) {
            if (errno == ENOENT)
                return {};
            return { true, describe_os_error("open", path) };
        }
        SecretsFile file { .present = true };
        if (::fstat(fd.get(), &file.status) != 0)
            return { true, describe_os_error("fstat", path) };
        if (!S_ISREG(file.status.st_mode))
            return { true, "it is not a regular file" };
        // An older file may have been created with wider rights: narrow them before reading.
        if ((file.status.st_mode & 077) != 0 && ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
            return { true, describe_os_error("fchmod", path) };
        auto text = read_all(fd.get(), path);
        if (!text)
            return { true, text.error() };
        file.text = std::move(*text);
        file.fd = std::move(fd);
        return file;
    }

    // ".env" as read: one that holds a NUL byte holds no text, and cannot be read at all.
    SecretsFile read_env_file(int folder, fs::path const& path)
    {
        auto file = read_secrets_file(folder, path);
        if (file.present && !file.fault && file.text.contains('\0'))
            file.fault = "it holds no text";
        return file;
    }

    Result<SecretValues> parse_earlier_secrets(std::string_view text)
    {
        auto document = parse_json(text, STORED_JSON_LIMITS).value_or(Json());
        if (!document.is_object())
            return error("it is not a JSON object of secrets");
        SecretValues values;
        for (auto const& [name, value] : document.items()) {
            if (!value.is_string())
                return error("it holds a secret that is not a text");
            values.emplace(name, value.get<std::string>());
        }
        return values;
    }

    // Gives a file that cannot be read another name beside it, which nothing reads or writes, so
    // that what it holds is kept for the user while the runtime starts without it. Answers the
    // fault to report.
    Result<std::string> keep_aside(int folder, fs::path const& path, std::string const& fault)
    {
        std::string stamp;
        for (char c : utc_now()) {
            if (c != '-' && c != ':' && c != '.')
                stamp += c;
        }
        auto aside = fmt::format("{}.unreadable-{}", path.filename().string(), stamp);
        if (::renameat2(folder, path.filename().c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0) {
            aside += "-" + random_token().substr(0, 8);
            if (::renameat2(folder, path.filename().c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0)
                return error(fmt::format("The secrets in {} cannot be read ({}), nor kept aside: {}", path.string(),
                    fault, describe_os_error("rename", path)));
        }
        return fmt::format("The secrets in {} cannot be read ({}); the file is kept as {} and the runtime starts "
                           "without them",
            path.string(), fault, (path.parent_path() / aside).string());
    }

    // The secrets file `name` of `folder`, held so that it can be emptied once it is replaced or removed: another
    // name that it has (a hard link, a snapshot made with links) lies outside the data folder from then on, and
    // must keep no secret. None for what is no regular file that may be written.
    UniqueFd hold_for_emptying(int folder, char const* name)
    {
        UniqueFd fd(::openat(folder, name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        struct stat status { };
        if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return {};
        return fd;
    }

    // Empties the file that `hold_for_emptying` held once `name` no longer leads to it, where it still has another
    // name. A file without one is left whole: it goes once the last reader that opened it by its name (a shell
    // reading ".env" during a save) has closed it, and that reader must not find it empty. The folder goes to disk
    // first, so that a crash never leaves the secrets in no file. A failure is logged: what replaced the file
    // stands.
    void empty_replaced(int folder, char const* name, UniqueFd const& held, fs::path const& path)
    {
        struct stat was { };
        struct stat now { };
        if (!held || ::fstat(held.get(), &was) != 0 || was.st_nlink == 0)
            return;
        if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == was.st_dev
            && now.st_ino == was.st_ino)
            return;
        std::optional<std::string> failure;
        if (::fsync(folder) != 0)
            failure = describe_os_error("fsync", path.parent_path());
        else if (::ftruncate(held.get(), 0) != 0)
            failure = describe_os_error("ftruncate", path);
        else if (::fsync(held.get()) != 0)
            failure = describe_os_error("fsync", path);
        if (failure)
            log_fault(
                fmt::format("The file that was {} could not be emptied, so another name of it may keep its secrets: {}",
                    path.string(), *failure));
    }

    std::int64_t nanoseconds(timespec const& time)
    {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    }

    bool same_file(struct stat const& a, struct stat const& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

    // Whether ".env" still stands as `read` found it: the same file, of the same size and time (or still none).
    bool still_as_read(int folder, SecretsFile const& read)
    {
        struct stat now { };
        if (::fstatat(folder, SecretStore::FILE_NAME, &now, AT_SYMLINK_NOFOLLOW) != 0)
            return !read.present && errno == ENOENT;
        return read.present && same_file(now, read.status) && now.st_size == read.status.st_size
            && nanoseconds(now.st_mtim) == nanoseconds(read.status.st_mtim);
    }

    // Whether the file at `path` is the one `read` read, holding what it held then.
    bool holds_what_was_read(fs::path const& path, SecretsFile const& read)
    {
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0 || !same_file(status, read.status))
            return false;
        auto text = read_all(read.fd.get(), path);
        return text && *text == read.text;
    }

    // An exchange took a newer save than the one read out of ".env" (it now lies at `taken_out`) and put `put_in`
    // there: exchanges back until what comes out is what went in last, so that ".env" holds the newest save
    // again. True when what then lies at `taken_out` is older, and may go.
    bool put_back(int folder, fs::path const& taken_out, struct stat put_in)
    {
        for (int attempt = 0; attempt < MAX_SAVE_ATTEMPTS; ++attempt) {
            struct stat going_in { };
            struct stat came_out { };
            if (::lstat(taken_out.c_str(), &going_in) != 0
                || ::renameat2(AT_FDCWD, taken_out.c_str(), folder, SecretStore::FILE_NAME, RENAME_EXCHANGE) != 0
                || ::lstat(taken_out.c_str(), &came_out) != 0)
                return false;
            if (same_file(came_out, put_in))
                return true;
            put_in = going_in;
        }
        return false;
    }

    // Puts `text` in the place of ".env" of the data folder `folder` (`data_dir`) as `read` found it, through a
    // temporary in its "tmp": none, with nothing changed, when ".env" is that file no more (an editor's save came
    // in between), else the status of the file written.
    Result<std::optional<struct stat>> replace_env_file(
        int folder, fs::path const& data_dir, SecretsFile const& read, std::string_view text)
    {
        auto path = data_dir / SecretStore::FILE_NAME;
        if (auto refusal
            = read.present ? read_only_refusal(folder, SecretStore::FILE_NAME, read.status, path) : std::nullopt)
            return error(*refusal);
        auto temporary_dir = data_dir / "tmp";
        auto temporary = temporary_dir / random_token().substr(0, 16);
        UniqueFd fd(open_in_temporary_folder(temporary_dir,
            [&] { return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); }));
        if (!fd)
            return error(describe_os_error("open", temporary));
        // NB: what lies at the temporary's name in the end is the runtime's own, or an older save.
        struct Removal {
            fs::path const& path;
            bool keep = false;
            ~Removal()
            {
                if (!keep)
                    ::unlink(path.c_str());
            }
        } removal { temporary };
        struct stat written { };
        // The umask may have taken more than the group's and others' rights.
        if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
            return error(describe_os_error("fchmod", temporary));
        if (read.present && (read.status.st_uid != ::geteuid() || read.status.st_gid != ::getegid()))
            (void)::fchown(fd.get(), read.status.st_uid, read.status.st_gid);
        QM_TRY(write_synced(fd.get(), text, temporary));
        if (::fstat(fd.get(), &written) != 0)
            return error(describe_os_error("fstat", temporary));

        if (!still_as_read(folder, read))
            return std::nullopt;
        if (!read.present) {
            if (::renameat2(AT_FDCWD, temporary.c_str(), folder, SecretStore::FILE_NAME, RENAME_NOREPLACE) == 0) {
                removal.keep = true;
                return written;
            }
            if (errno == EEXIST)
                return std::nullopt;
            if (errno != EINVAL && errno != ENOSYS)
                return error(describe_os_error("rename", path));
        } else if (::renameat2(AT_FDCWD, temporary.c_str(), folder, SecretStore::FILE_NAME, RENAME_EXCHANGE) == 0) {
            // What was taken out now lies at the temporary's name: the file read, unless a save came in between.
            if (!holds_what_was_read(temporary, read)) {
                removal.keep = !put_back(folder, temporary, written);
                if (removal.keep)
                    log_fault(fmt::format("A save of {} that came in during the runtime's is kept as {}", path.string(),
                        temporary.string()));
                return std::nullopt;
            }
            auto held = hold_for_emptying(AT_FDCWD, temporary.c_str());
            ::unlink(temporary.c_str());
            removal.keep = true;
            empty_replaced(folder, SecretStore::FILE_NAME, held, path);
            return written;
        } else if (errno != EINVAL && errno != ENOSYS) {
            return error(describe_os_error("rename", path));
        }
        // A file system without such renames: the file is replaced right after the check that it is still the one
        // read.
        auto held = read.present ? hold_for_emptying(folder, SecretStore::FILE_NAME) : UniqueFd();
        if (!still_as_read(folder, read))
            return std::nullopt;
        if (::renameat(AT_FDCWD, temporary.c_str(), folder, SecretStore::FILE_NAME) != 0)
            return error(describe_os_error("rename", path));
        removal.keep = true;
        empty_replaced(folder, SecretStore::FILE_NAME, held, path);
        return written;
    }

    std::string unread_line_note(fs::path const& path, UnreadEnvLine const& line)
    {
        return fmt::format("Line {} of {}{} {}; it is kept as it is and not used", line.number, path.string(),
            line.name.empty() ? "" : fmt::format(" ({})", line.name), line.reason);
    }

}

Result<OpenedSecretStore> SecretStore::open(fs::path const& data_dir)
{
    UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return error(describe_os_error("open", data_dir));
    OpenedSecretStore opened;
    opened.store = std::make_unique<SecretStore>(data_dir);
    auto file = data_dir / FILE_NAME;
    auto current = read_env_file(folder.get(), file);
    if (current.fault)
        opened.faults.push_back(QM_TRY(keep_aside(folder.get(), file, *current.fault)));
    else if (current.present)
        opened.store->take(std::move(current.text), &current.status, &opened.notes);
    auto earlier_file = data_dir / EARLIER_FILE_NAME;
    auto earlier = read_secrets_file(folder.get(), earlier_file);
    auto earlier_values
        = earlier.present && !earlier.fault ? parse_earlier_secrets(earlier.text) : Result<SecretValues>();
    if (!earlier_values)
        earlier.fault = earlier_values.error();
    if (earlier.fault)
        opened.faults.push_back(QM_TRY(keep_aside(folder.get(), earlier_file, *earlier.fault)));

    if (earlier.present && !earlier.fault) {
        // Where both files are there, an earlier build ran last: its secrets are the newer ones.
        std::vector<SecretChange> changes;
        for (auto& [name, value] : *earlier_values)
            changes.push_back({ name, std::move(value) });
        auto moved = [&]() -> Result<void> {
            std::lock_guard lock(opened.store->m_mutex);
            QM_TRY(opened.store->apply_locked(folder.get(), changes));
            // NB: ".env" is on disk before the earlier file goes, so a crash between them loses nothing.
            if (::fsync(folder.get()) != 0)
                return error(describe_os_error("fsync", data_dir));
            auto held = hold_for_emptying(folder.get(), EARLIER_FILE_NAME);
            if (::unlinkat(folder.get(), EARLIER_FILE_NAME, 0) != 0)
                return error(describe_os_error("unlink", earlier_file));
            empty_replaced(folder.get(), EARLIER_FILE_NAME, held, earlier_file);
            return {};
        }();
        if (!moved)
            return error(fmt::format(
                "The secrets of {} cannot be moved into {}: {}", earlier_file.string(), file.string(), moved.error()));
        opened.notes.push_back(
            fmt::format("The secrets of {} are now kept in {}", earlier_file.string(), file.string()));
    }
    return opened;
}

SecretStore::FileStamp SecretStore::stamp_of(struct stat const& status)
{
    return { status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim) };
}

fs::path SecretStore::file_path() const { return m_data_dir / FILE_NAME; }

void SecretStore::take(
    std::optional<std::string> text, struct stat const* status, std::vector<std::string>* notes) const
{
    if (text != m_file_text) {
        auto read = text ? parse_env_file(*text) : ReadEnvFile();
        for (auto const& line : read.unread) {
            if (notes)
                notes->push_back(unread_line_note(file_path(), line));
            else
                log_line(unread_line_note(file_path(), line));
        }
        m_values = std::move(read.values);
        m_file_text = std::move(text);
    }
    m_stamp = status ? std::optional(stamp_of(*status)) : std::nullopt;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_recent
        = status && nanoseconds(now) - std::max(nanoseconds(status->st_mtim), nanoseconds(status->st_ctim)) < RECENT_NS;
}

void SecretStore::refresh() const
{
    struct stat status { };
    if (::lstat(file_path().c_str(), &status) != 0) {
        // NB: any other failure leaves what was read last.
        if (errno == ENOENT && (m_stamp || m_file_text))
            take(std::nullopt, nullptr);
        return;
    }
    if (m_stamp == stamp_of(status) && !m_recent)
        return;
    UniqueFd folder(::open(m_data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto current = folder ? read_env_file(folder.get(), file_path()) : SecretsFile { .present = true };
    if (!folder || (current.present && current.fault)) {
        // NB: named once for each state of the file.
        if (m_file_text || m_stamp != stamp_of(status))
            log_fault(fmt::format("The secrets in {} cannot be read ({}); none is used until it is mended",
                file_path().string(), folder ? *current.fault : describe_os_error("open", m_data_dir)));
        take(std::nullopt, &status);
        return;
    }
    if (current.present)
        take(std::move(current.text), &current.status);
    else
        take(std::nullopt, nullptr);
}

std::optional<std::string> SecretStore::get(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    refresh();
    auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::int64_t SecretStore::length(std::string_view name) const
{
    auto value = get(name);
    return value ? character_count(*value) : 0;
}

Result<void> SecretStore::set(std::string const& name, std::string const& value) { return apply({ { name, value } }); }

Result<void> SecretStore::erase(std::string_view name) { return apply({ { std::string(name), std::nullopt } }); }

Result<void> SecretStore::apply(std::vector<SecretChange> const& changes)
{
    std::lock_guard lock(m_mutex);
    UniqueFd folder(::open(m_data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return error(describe_os_error("open", m_data_dir));
    return apply_locked(folder.get(), changes);
}

Result<void> SecretStore::apply_locked(int folder, std::vector<SecretChange> const& changes)
{
    auto file = file_path();
    for (int attempt = 0; attempt < MAX_SAVE_ATTEMPTS; ++attempt) {
        // The change is made to what the file holds now: the user may have changed it since (an editor's save).
        auto current = read_env_file(folder, file);
        if (current.fault)
            return error(fmt::format("{} cannot be read ({}); nothing is saved until it is mended or removed",
                file.string(), *current.fault));
        take(current.present ? std::optional(current.text) : std::nullopt, current.present ? &current.status : nullptr);
        auto wanted = m_values;
        for (auto const& change : changes) {
            if (change.value)
                wanted.insert_or_assign(change.name, *change.value);
            else
                wanted.erase(change.name);
        }
        if (wanted == m_values)
            return {};
        std::string text = current.present ? current.text : std::string(new_env_file_text());
        for (auto const& change : changes)
            text = change.value ? QM_TRY(env_file_with(text, change.name, *change.value))
                                : env_file_without(text, change.name);
        auto written = QM_TRY(replace_env_file(folder, m_data_dir, current, text));
        if (!written)
            continue;
        // NB: what the runtime wrote needs no naming of its lines again.
        m_values = parse_env_file(text).values;
        m_file_text = std::move(text);
        m_stamp = stamp_of(*written);
        m_recent = true;
        return {};
    }
    return error(fmt::format("{} kept changing while the runtime saved to it; nothing is saved", file.string()));
}

std::vector<std::string> SecretStore::names_with_prefix(std::string_view prefix) const
{
    std::lock_guard lock(m_mutex);
    refresh();
    std::vector<std::string> names;
    for (auto found = m_values.lower_bound(prefix); found != m_values.end() && found->first.starts_with(prefix);
         ++found)
        names.push_back(found->first);
    return names;
}

bool is_secret_mask(std::string_view value)
{
    return !value.empty() && value.find_first_not_of('*') == std::string_view::npos;
}

std::int64_t character_count(std::string_view text)
{
    std::int64_t count = 0;
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80;
    return count;
}

}
