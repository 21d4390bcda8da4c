#include "store/settings_store.h"

#include "store/secret_commit.h"

namespace qm {

Result<std::optional<Json>> read_setting(Database& db, std::string_view key)
{
    auto statement = QM_TRY(db.prepare("SELECT value FROM settings WHERE key = ?"));
    statement.bind(key);
    if (!QM_TRY(statement.step()))
        return std::optional<Json>();
    auto value = Json::parse(statement.text(0), nullptr, false);
    if (value.is_discarded())
        return error(std::string("The stored setting ") + std::string(key) + " is not valid JSON");
    return std::optional(std::move(value));
}

Result<void> write_setting(Database& db, std::string_view key, Json const& value)
{
    return db.execute(
        "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value", key,
        value.dump());
}

Result<void> write_setting_with_secrets(Database& db, SecretStore& secrets, std::string_view key, Json const& value,
    std::vector<SecretChange> const& changes)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    QM_TRY(write_setting(db, key, value));
    return commit_with_secrets(transaction, secrets, changes);
}

}
