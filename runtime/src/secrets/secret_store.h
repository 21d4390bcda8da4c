#pragma once

#include "common/result.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// One change of a secret: its new value, or its removal (no value).
struct SecretChange {
    std::string name;
    std::optional<std::string> value;
};

/// The secrets the runtime holds (API keys, app secrets, managed environment values), kept out of
/// the database in one JSON file of the data folder that only the user can read. Every change is
/// written at once, atomically. Its lock is taken last: callers may hold the store's lock.
class SecretStore {
public:
    /// Reads "secrets.json" of `data_dir`, or starts empty when there is none.
    static Result<std::unique_ptr<SecretStore>> open(std::filesystem::path const& data_dir);

    std::optional<std::string> get(std::string_view name) const;
    /// The stored value's length in characters (0 when absent): what a masked field draws.
    std::int64_t length(std::string_view name) const;
    Result<void> set(std::string const& name, std::string const& value);
    Result<void> erase(std::string_view name);
    /// Makes all the changes in one write of the file, or none of them.
    Result<void> apply(std::vector<SecretChange> const&);
    /// The names that start with `prefix`, in name order.
    std::vector<std::string> names_with_prefix(std::string_view prefix) const;

    explicit SecretStore(std::filesystem::path file, std::map<std::string, std::string, std::less<>> values)
        : m_file(std::move(file))
        , m_values(std::move(values))
    {
    }

private:
    Result<void> save(std::map<std::string, std::string, std::less<>> const&) const;

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_values;
};

/// Whether a value is the mask that the page draws for a stored secret ("*" repeated), which
/// must never be stored as the secret itself.
bool is_secret_mask(std::string_view value);

/// Characters of a UTF-8 text (code points), for the lengths that masks are drawn from.
std::int64_t character_count(std::string_view text);

}
