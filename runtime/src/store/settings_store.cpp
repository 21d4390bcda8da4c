/*
 * Keeps each setting as a JSON text in one row of the settings table. Reads tell a key that was
 * never written (nullopt) from a stored text that does not parse (an error).
 */
#include "store/settings_store.h"

#include "common/json_parse.h"
#include "store/secret_commit.h"

namespace qm {

Result<std::optional<Json>> read_setting(Database& db, std::string_view key)
{
    auto statement = QM_TRY(db.prepare("SELECT value FROM settings WHERE key = ?"));
    statement.bind(key);
    if (!QM_TRY(statement.step()))
        return std::optional<Json>();
    auto value = parse_json(statement.text(0), STORED_JSON_LIMITS);
    if (!value)
        return error(std::string("The stored setting ") + std::string(key) + " is not valid JSON");
    return std::optional(std::move(*value));
}

Result<void> write_setting(Database& db, std::string_view key, Json const& value)
{
    return db.execute(
        "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value", key,
        value.dump());
}

// A context that is no object or a threshold that is no number counts as unset, while a failed
// read is returned as an error.
Result<double> auto_compact_threshold(Database& db)
{
    auto context = QM_TRY(read_setting(db, "context"));
    if (!context || !context->is_object())
        return DEFAULT_AUTO_COMPACT_THRESHOLD;
    auto found = context->find("auto_compact_threshold");
    if (found == context->end() || !found->is_number())
        return DEFAULT_AUTO_COMPACT_THRESHOLD;
    auto threshold = found->get<double>();
    // Only shares strictly between 0 and 1 count: 0.7 is used, while 0, 1 or 85 give the default.
    return threshold > 0 && threshold < 1 ? threshold : DEFAULT_AUTO_COMPACT_THRESHOLD;
}

// The row is written inside the transaction first, so a failed write returns before any secret is
// touched.
Result<void> write_setting_with_secrets(Database& db, SecretStore& secrets, std::string_view key, Json const& value,
    std::vector<SecretChange> const& changes)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    QM_TRY(write_setting(db, key, value));
    return commit_with_secrets(transaction, secrets, changes);
}

}
