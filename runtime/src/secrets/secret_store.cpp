#include "secrets/secret_store.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "common/json.h"
#include "common/json_parse.h"
#include "files/opened_file.h"
#include "files/os_error.h"
#include "files/text_files.h"
#include "server/log.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // What reading a secrets file found: nothing there, its secrets, or why they cannot be read.
    struct SecretsFile {
        bool present {};
        SecretValues values;
        std::optional<std::string> fault;
        /// What the file holds, when it could be read.
        std::string text;
    };

    SecretsFile read_secrets_file(int folder, fs::path const& path, Result<SecretValues> (*parse)(std::string_view))
    {
        // NB: a link put in the file's place is not followed: the store's files are its own.
        UniqueFd fd(
            ::openat(folder, path.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!fd) {
            if (errno == ENOENT)
                return {};
            return { true, {}, describe_os_error("open", path) };
        }
        struct stat status { };
        if (::fstat(fd.get(), &status) != 0)
            return { true, {}, describe_os_error("fstat", path) };
        if (!S_ISREG(status.st_mode))
            return { true, {}, "it is not a regular file" };
        // An older file may have been created with wider rights: narrow them before reading.
        if ((status.st_mode & 077) != 0 && ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
            return { true, {}, describe_os_error("fchmod", path) };
        auto file = opened_file(std::move(fd), path);
        if (!file)
            return { true, {}, file.error().text() };
        auto text = read_opened_file(*file, 0, static_cast<std::size_t>(file->size));
        if (!text)
            return { true, {}, text.error() };
        auto values = parse(*text);
        if (!values)
            return { true, {}, values.error() };
        return { true, std::move(*values), std::nullopt, std::move(*text) };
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

    // The secrets file `name` of the data folder, held before it is replaced or removed so that it can be
    // emptied afterwards: another name that it has (a hard link, a snapshot made with links) lies outside the
    // data folder from then on, and must keep no secret. None for what is no regular file that may be written.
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

}

Result<OpenedSecretStore> SecretStore::open(fs::path const& data_dir)
{
    UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return error(describe_os_error("open", data_dir));
    OpenedSecretStore opened;
    auto file = data_dir / FILE_NAME;
    auto current = read_secrets_file(folder.get(), file, parse_env_file);
    if (current.fault)
        opened.faults.push_back(QM_TRY(keep_aside(folder.get(), file, *current.fault)));
    auto earlier_file = data_dir / EARLIER_FILE_NAME;
    auto earlier = read_secrets_file(folder.get(), earlier_file, parse_earlier_secrets);
    if (earlier.fault)
        opened.faults.push_back(QM_TRY(keep_aside(folder.get(), earlier_file, *earlier.fault)));

    opened.store = std::make_unique<SecretStore>(data_dir, std::move(current.values),
        current.present && !current.fault ? std::optional(std::move(current.text)) : std::nullopt);
    if (earlier.present && !earlier.fault) {
        // Where both files are there, an earlier build ran last: its secrets are the newer ones.
        auto merged = opened.store->m_values;
        for (auto& [name, value] : earlier.values)
            merged[name] = std::move(value);
        auto moved = [&]() -> Result<void> {
            if (merged != opened.store->m_values)
                QM_TRY(opened.store->write(folder.get(), merged));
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
        opened.store->m_values = std::move(merged);
        opened.notes.push_back(
            fmt::format("The secrets of {} are now kept in {}", earlier_file.string(), file.string()));
    }
    return opened;
}

std::optional<std::string> SecretStore::get(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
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
    // The user may have changed the file since (an editor's save): the change is made to what it holds now, so
    // that a save changes only the names it saves.
    auto values = m_values;
    auto file = m_data_dir / FILE_NAME;
    auto current = read_secrets_file(folder.get(), file, parse_env_file);
    bool changed_outside
        = current.present != m_file_text.has_value() || (current.present && current.text != *m_file_text);
    if (changed_outside) {
        if (current.fault)
            return error(fmt::format("{} has changed since the runtime read it and cannot be read ({}); nothing is "
                                     "saved until it is mended or removed",
                file.string(), *current.fault));
        values = std::move(current.values);
        m_values = values;
        m_file_text = current.present ? std::optional(std::move(current.text)) : std::nullopt;
    }
    auto changed = values;
    for (auto const& change : changes) {
        if (change.value)
            changed[change.name] = *change.value;
        else
            changed.erase(change.name);
    }
    if (changed == values)
        return {};
    QM_TRY(write(folder.get(), changed));
    m_values = std::move(changed);
    return {};
}

std::vector<std::string> SecretStore::names_with_prefix(std::string_view prefix) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (auto found = m_values.lower_bound(prefix); found != m_values.end() && found->first.starts_with(prefix);
         ++found)
        names.push_back(found->first);
    return names;
}

Result<void> SecretStore::write(int folder, SecretValues const& values)
{
    auto file = m_data_dir / FILE_NAME;
    auto text = format_env_file(values);
    auto replaced = hold_for_emptying(folder, FILE_NAME);
    QM_TRY(write_file_atomically(file, text, m_data_dir, FileAccess::OwnerOnly));
    m_file_text = std::move(text);
    empty_replaced(folder, FILE_NAME, replaced, file);
    return {};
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
