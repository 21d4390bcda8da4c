#include "secrets/secret_store.h"

#include "common/json.h"
#include "server/random.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

constexpr char const* SECRETS_FILE = "secrets.json";

std::string os_error(std::string_view call, fs::path const& path)
{
    return fmt::format("{}({}): {} (os error {})", call, path.string(), std::strerror(errno), errno);
}

// Creates the file readable and writable by its owner only, whatever the umask says.
Result<void> write_private_file(fs::path const& path, std::string const& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return error(os_error("open", path));
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::size_t offset = 0;
    while (written && offset < bytes.size()) {
        auto count = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        if (written)
            offset += static_cast<std::size_t>(count);
    }
    written = written && ::fsync(fd) == 0;
    auto failure = written ? std::string() : os_error("write", path);
    ::close(fd);
    if (!written)
        return error(failure);
    return {};
}

}

Result<std::unique_ptr<SecretStore>> SecretStore::open(fs::path const& data_dir)
{
    auto file = data_dir / SECRETS_FILE;
    std::map<std::string, std::string, std::less<>> values;
    std::error_code failure;
    if (fs::exists(file, failure)) {
        // An older file may have been created with wider rights: narrow them before reading.
        if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0)
            return error(os_error("chmod", file));
        std::ifstream input(file, std::ios::binary);
        std::stringstream text;
        text << input.rdbuf();
        auto document = Json::parse(text.str(), nullptr, false);
        if (!document.is_object())
            return error(fmt::format("{} is not a JSON object of secrets", file.string()));
        for (auto const& [name, value] : document.items()) {
            if (!value.is_string())
                return error(fmt::format("{} holds a secret that is not a text", file.string()));
            values.emplace(name, value.get<std::string>());
        }
    }
    return std::make_unique<SecretStore>(std::move(file), std::move(values));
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

Result<void> SecretStore::set(std::string const& name, std::string const& value)
{
    std::lock_guard lock(m_mutex);
    auto changed = m_values;
    changed[name] = value;
    QM_TRY(save(changed));
    m_values = std::move(changed);
    return {};
}

Result<void> SecretStore::erase(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    auto found = m_values.find(name);
    if (found == m_values.end())
        return {};
    auto changed = m_values;
    changed.erase(std::string(name));
    QM_TRY(save(changed));
    m_values = std::move(changed);
    return {};
}

std::vector<std::string> SecretStore::names_with_prefix(std::string_view prefix) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (auto found = m_values.lower_bound(prefix); found != m_values.end() && found->first.starts_with(prefix); ++found)
        names.push_back(found->first);
    return names;
}

Result<void> SecretStore::erase_prefix(std::string_view prefix)
{
    std::lock_guard lock(m_mutex);
    auto changed = m_values;
    auto removed = std::erase_if(changed, [&](auto const& entry) { return entry.first.starts_with(prefix); });
    if (removed == 0)
        return {};
    QM_TRY(save(changed));
    m_values = std::move(changed);
    return {};
}

Result<void> SecretStore::save(std::map<std::string, std::string, std::less<>> const& values) const
{
    Json document = Json::object();
    for (auto const& [name, value] : values)
        document[name] = value;
    auto temporary = m_file;
    temporary += fmt::format(".{}.tmp", random_uuid().substr(0, 8));
    if (auto written = write_private_file(temporary, document.dump()); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::rename(temporary.c_str(), m_file.c_str()) != 0) {
        auto failure = os_error("rename", m_file);
        ::unlink(temporary.c_str());
        return error(failure);
    }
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
