#include "secrets/secret_store.h"

#include "common/json.h"
#include "common/json_parse.h"
#include "files/os_error.h"
#include "files/text_files.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    constexpr char const* SECRETS_FILE = "secrets.json";

}

Result<std::unique_ptr<SecretStore>> SecretStore::open(fs::path const& data_dir)
{
    auto file = data_dir / SECRETS_FILE;
    std::map<std::string, std::string, std::less<>> values;
    std::error_code failure;
    if (fs::exists(file, failure)) {
        // An older file may have been created with wider rights: narrow them before reading.
        if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0)
            return error(describe_os_error("chmod", file));
        std::ifstream input(file, std::ios::binary);
        std::stringstream text;
        text << input.rdbuf();
        auto document = parse_json(text.str(), STORED_JSON_LIMITS).value_or(Json());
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

Result<void> SecretStore::apply(std::vector<SecretChange> const& changes)
{
    std::lock_guard lock(m_mutex);
    auto changed = m_values;
    for (auto const& change : changes) {
        if (change.value)
            changed[change.name] = *change.value;
        else
            changed.erase(change.name);
    }
    if (changed == m_values)
        return {};
    QM_TRY(save(changed));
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

Result<void> SecretStore::save(std::map<std::string, std::string, std::less<>> const& values) const
{
    Json document = Json::object();
    for (auto const& [name, value] : values)
        document[name] = value;
    return write_file_atomically(m_file, document.dump(), m_file.parent_path(), FileAccess::OwnerOnly);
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
