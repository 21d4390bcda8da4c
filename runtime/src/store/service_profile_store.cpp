/*
 * Stores service profiles by kind and id, and seeds the table with a built-in list. A row gets a
 * position within its kind when first inserted and keeps it on later saves, which fixes the order
 * of listing. Saving an active profile writes its row and then calls `activate_service_profile`,
 * which switches off the others of that kind. A changed key goes to the secret store along with
 * the commit, while the row holds only `api_key_env`.
 */
#include "store/service_profile_store.h"

#include <algorithm>

namespace qm {

namespace {

    // `read_service_profile` reads these by index, 0 to 8. `position` is left out because it
    // serves only for sorting.
    constexpr std::string_view SERVICE_PROFILE_COLUMNS
        = "SELECT kind, id, name, base_url, model, api_key_env, language, protocol, is_active FROM service_profiles ";

    constexpr char const* SILICONFLOW_BASE_URL = "https://api.siliconflow.cn/v1";
    constexpr char const* QWENCLOUD_ROOT_URL = "https://dashscope.aliyuncs.com/api/v1";
    constexpr char const* QWENCLOUD_COMPATIBLE_URL = "https://dashscope.aliyuncs.com/compatible-mode/v1";

    ServiceProfile read_service_profile(Statement const& row)
    {
        return { .kind = row.text(0),
            .id = row.text(1),
            .name = row.text(2),
            .base_url = row.text(3),
            .model = row.text(4),
            .api_key_env = row.text(5),
            .language = row.text(6),
            .protocol = row.text(7),
            .is_active = row.boolean(8) };
    }

}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Fields not named in an entry, such as `language`, take their defaults. Seeding
// matches on kind and id, so a changed id adds a new row beside the old one.
std::vector<ServiceProfile> const& builtin_service_profiles()
{
    static std::vector<ServiceProfile> const PROFILES {
        { .kind = "audio",
            .id = "audio-siliconflow",
            .name = "SiliconFlow SenseVoice",
            .base_url = SILICONFLOW_BASE_URL,
            .model = "FunAudioLLM/SenseVoiceSmall",
            .api_key_env = "SILICONFLOW_API_KEY",
            .protocol = "openai_compatible" },
        { .kind = "audio",
            .id = "audio-qianwen",
            .name = "QwenCloud file transcription",
            .base_url = QWENCLOUD_ROOT_URL,
            .model = "qwen-audio-3.1-asr-flash-filetrans",
            .api_key_env = "QWENCLOUD_API_KEY",
            .protocol = "qianwen_filetrans" },
        { .kind = "video",
            .id = "video-qianwen-omni",
            .name = "QwenCloud Omni",
            .base_url = QWENCLOUD_COMPATIBLE_URL,
            .model = "qwen3-omni-flash",
            .api_key_env = "QWENCLOUD_API_KEY" },
        { .kind = "ocr",
            .id = "ocr-qwen-35",
            .name = "Qwen3.5-OCR",
            .base_url = QWENCLOUD_COMPATIBLE_URL,
            .model = "qwen3.5-ocr",
            .api_key_env = "QWENCLOUD_API_KEY" },
    };
    return PROFILES;
}

// Existing rows are left untouched, so seeding can be repeated without undoing edits. It also
// means that a changed entry in the built-in list does not reach a database that already has that
// id, and that a deleted built-in comes back at the next seeding. New rows start inactive.
Result<void> seed_builtin_service_profiles(Database& db)
{
    for (auto const& profile : builtin_service_profiles()) {
        // The position is one past the highest of the kind: with no rows MAX is null, COALESCE
        // gives -1 and the result is 0; after 0, 1 and 2 it is 3. `kind` is passed a second time
        // for this subquery.
        QM_TRY(db.execute("INSERT INTO service_profiles (kind, id, name, base_url, model, api_key_env, language, "
                          "protocol, is_active, position) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, (SELECT COALESCE(MAX(position), -1) + 1 FROM "
                          "service_profiles WHERE kind = ?)) "
                          "ON CONFLICT (kind, id) DO NOTHING",
            profile.kind, profile.id, profile.name, profile.base_url, profile.model, profile.api_key_env,
            profile.language, profile.protocol, profile.kind));
    }
    return {};
}

Result<std::vector<ServiceProfile>> list_service_profiles(Database& db, std::string_view kind)
{
    auto statement = QM_TRY(db.prepare(std::string(SERVICE_PROFILE_COLUMNS) + "WHERE kind = ? ORDER BY position"));
    statement.bind(kind);
    std::vector<ServiceProfile> profiles;
    while (QM_TRY(statement.step()))
        profiles.push_back(read_service_profile(statement));
    return profiles;
}

Result<std::optional<ServiceProfile>> find_service_profile(Database& db, std::string_view kind, std::string_view id)
{
    auto statement = QM_TRY(db.prepare(std::string(SERVICE_PROFILE_COLUMNS) + "WHERE kind = ? AND id = ?"));
    statement.bind(kind).bind(id);
    if (!QM_TRY(statement.step()))
        return std::optional<ServiceProfile>();
    return std::optional(read_service_profile(statement));
}

Result<void> save_service_profile(Database& db, ServiceProfile const& profile)
{
    // The update part leaves out `position`, so an edited profile keeps its place in the list.
    QM_TRY(db.execute("INSERT INTO service_profiles (kind, id, name, base_url, model, api_key_env, language, protocol, "
                      "is_active, position) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, (SELECT COALESCE(MAX(position), -1) + 1 FROM "
                      "service_profiles WHERE kind = ?)) "
                      "ON CONFLICT (kind, id) DO UPDATE SET name = excluded.name, base_url = excluded.base_url, model "
                      "= excluded.model, "
                      "api_key_env = excluded.api_key_env, language = excluded.language, protocol = excluded.protocol, "
                      "is_active = excluded.is_active",
        profile.kind, profile.id, profile.name, profile.base_url, profile.model, profile.api_key_env, profile.language,
        profile.protocol, profile.is_active, profile.kind));
    // Has to follow the insert, since activation only updates rows that exist. Saving an inactive
    // profile does not touch the others, so a kind may end up with no active one.
    if (profile.is_active)
        QM_TRY(activate_service_profile(db, profile.kind, profile.id));
    return {};
}

// The row is written first, inside the transaction, so a failure there returns before any secret
// is changed. Without a key change this is a plain commit.
Result<void> save_service_profile_with_key(
    Database& db, SecretStore& secrets, ServiceProfile const& profile, std::optional<SecretChange> const& key)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    QM_TRY(save_service_profile(db, profile));
    return key ? commit_with_secret(transaction, secrets, *key) : transaction.commit();
}

// One statement sets the chosen row to 1 and the rest of its kind to 0: for ids a, b and c,
// choosing b gives 0, 1, 0. An id that does not exist therefore leaves the whole kind inactive.
Result<void> activate_service_profile(Database& db, std::string_view kind, std::string_view id)
{
    return db.execute("UPDATE service_profiles SET is_active = (id = ?) WHERE kind = ?", id, kind);
}

// Removing the active profile does not promote another one. Remaining positions are not
// renumbered; a gap does not affect the sort.
Result<void> delete_service_profile(Database& db, std::string_view kind, std::string_view id)
{
    return db.execute("DELETE FROM service_profiles WHERE kind = ? AND id = ?", kind, id);
}

}
