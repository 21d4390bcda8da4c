/*
 * Keeps model profiles and, for each profile, a catalogue of model capabilities in the database,
 * and ties a profile's API key to the same commit as its rows. The plain functions run on whatever
 * transaction the caller has open, while the two `_with_key` functions open one, call the plain
 * ones in a set order and commit last. Saving a profile writes only its own default flag, so
 * moving the default is a separate step that has to follow the save. Capabilities pair the value
 * in force with its source, which decides whether a newly advertised value may replace it.
 */
#include "store/model_profile_store.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "store/lookups.h"
#include "store/secret_commit.h"

#include <fmt/format.h>

namespace qm {

namespace {

    // `read_profile` picks these columns by index, so a column added or moved here has to change
    // there too. The trailing space lets a WHERE or ORDER BY clause be appended directly.
    constexpr std::string_view PROFILE_COLUMNS = "SELECT id, name, provider, model, base_url, request_protocol, "
                                                 "transport_mode, proxy_url, is_default FROM model_profiles ";
    // Read by index in `read_capability`. `profile_id` is not selected because both queries
    // already filter on it.
    constexpr std::string_view CAPABILITY_COLUMNS
        = "SELECT model_id, context_window, vision_state, source, vision_source, advertised_context_window, "
          "advertised_vision_state, updated_at FROM model_capabilities ";

    ModelProfile read_profile(Statement const& row)
    {
        return { .id = row.text(0),
            .name = row.text(1),
            .provider = row.text(2),
            .model = row.text(3),
            .base_url = row.text(4),
            .request_protocol = row.text(5),
            .transport_mode = row.text(6),
            .proxy_url = row.text(7),
            .is_default = row.boolean(8) };
    }

    ModelCapability read_capability(Statement const& row)
    {
        return { .model_id = row.text(0),
            .context_window = row.optional_integer(1),
            .vision_state = row.text(2),
            .source = row.text(3),
            .vision_source = row.text(4),
            .advertised_context_window = row.optional_integer(5),
            .advertised_vision_state = row.optional_text(6),
            .updated_at = row.text(7) };
    }

    // `where` is pasted into the SQL as it stands, so it must be a fixed text from this file;
    // outside values go through `value`. The clause holds one placeholder when `value` is given
    // and none otherwise.
    Result<std::vector<ModelProfile>> profiles_where(
        Database& db, std::string_view where, std::optional<std::string_view> value = std::nullopt)
    {
        auto statement = QM_TRY(db.prepare(std::string(PROFILE_COLUMNS) + std::string(where)));
        if (value)
            statement.bind(*value);
        std::vector<ModelProfile> profiles;
        while (QM_TRY(statement.step()))
            profiles.push_back(read_profile(statement));
        return profiles;
    }

}

Result<std::vector<ModelProfile>> list_model_profiles(Database& db)
{
    // `rowid` settles the order of profiles that share a `created_at`. `delete_model_profile`
    // relies on this order when it takes the front as the oldest.
    return profiles_where(db, "ORDER BY created_at, rowid");
}

Result<std::optional<ModelProfile>> find_model_profile(Database& db, std::string_view id)
{
    auto found = QM_TRY(profiles_where(db, "WHERE id = ?", id));
    return found.empty() ? std::nullopt : std::optional(found.front());
}

Result<void> save_model_profile(Database& db, ModelProfile const& profile)
{
    auto now = utc_now();
    // On a known id `created_at` is not among the updated columns, so an edited profile keeps its
    // place in the list. `is_default` is written as given and other rows are not touched, which is
    // why marking a new default also needs `set_default_model_profile`.
    return db.execute(
        "INSERT INTO model_profiles (id, name, provider, model, base_url, request_protocol, transport_mode, proxy_url, "
        "is_default, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name, provider = "
        "excluded.provider, "
        "model = excluded.model, base_url = excluded.base_url, request_protocol = excluded.request_protocol, "
        "transport_mode = excluded.transport_mode, proxy_url = excluded.proxy_url, is_default = excluded.is_default, "
        "updated_at = excluded.updated_at",
        profile.id, profile.name, profile.provider, profile.model, profile.base_url, profile.request_protocol,
        profile.transport_mode, profile.proxy_url, profile.is_default, now, now);
}

Result<void> set_default_model_profile(Database& db, std::string_view id)
{
    // One statement rewrites the flag of every row: the comparison yields 1 for the matching id
    // and 0 for the others. An id that matches no row therefore leaves no default at all.
    return db.execute("UPDATE model_profiles SET is_default = (id = ?)", id);
}

Result<void> delete_model_profile(Database& db, std::string_view id)
{
    QM_TRY(db.execute("DELETE FROM model_profiles WHERE id = ?", id));
    // Looked up after the delete, so a hit means another profile holds the flag and nothing has to
    // move. With A (default), B and C created in that order, deleting A finds no default and marks
    // B; deleting C stops here.
    if (QM_TRY(default_model_profile(db)))
        return {};
    auto remaining = QM_TRY(list_model_profiles(db));
    if (remaining.empty())
        return {};
    return set_default_model_profile(db, remaining.front().id);
}

Result<std::optional<ModelProfile>> default_model_profile(Database& db)
{
    auto found = QM_TRY(profiles_where(db, "WHERE is_default = 1 ORDER BY created_at, rowid LIMIT 1"));
    return found.empty() ? std::nullopt : std::optional(found.front());
}

Result<NewConversation> with_default_model(Database& db, NewConversation conversation)
{
    // A conversation that names a profile is returned untouched, even if it names no model.
    if (conversation.model_profile_id)
        return conversation;
    if (auto profile = QM_TRY(default_model_profile(db))) {
        // Profile and model are set as a pair, so a model id given without a profile is
        // overwritten. Without a default profile both stay as they came.
        conversation.model_profile_id = profile->id;
        conversation.model_id = profile->model;
    }
    return conversation;
}

Result<std::vector<ModelCapability>> list_model_capabilities(Database& db, std::string_view profile_id)
{
    auto statement = QM_TRY(db.prepare(std::string(CAPABILITY_COLUMNS) + "WHERE profile_id = ? ORDER BY position"));
    statement.bind(profile_id);
    std::vector<ModelCapability> capabilities;
    while (QM_TRY(statement.step()))
        capabilities.push_back(read_capability(statement));
    return capabilities;
}

Result<std::optional<ModelCapability>> find_model_capability(
    Database& db, std::string_view profile_id, std::string_view model_id)
{
    auto statement = QM_TRY(db.prepare(std::string(CAPABILITY_COLUMNS) + "WHERE profile_id = ? AND model_id = ?"));
    statement.bind(profile_id).bind(model_id);
    if (!QM_TRY(statement.step()))
        return std::optional<ModelCapability>();
    return std::optional(read_capability(statement));
}

Result<void> save_model_capability(Database& db, std::string_view profile_id, ModelCapability const& capability)
{
    // A new model gets the highest position of its profile plus one: 0 in an empty catalogue, 5
    // after positions 0 to 4. The conflict branch leaves `position` out, so a known model keeps
    // its place. `profile_id` is bound twice, once for the column and once for the subquery.
    return db.execute("INSERT INTO model_capabilities (profile_id, model_id, position, context_window, vision_state, "
                      "source, vision_source, "
                      "advertised_context_window, advertised_vision_state, updated_at) "
                      "VALUES (?, ?, (SELECT COALESCE(MAX(position), -1) + 1 FROM model_capabilities WHERE profile_id "
                      "= ?), ?, ?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT (profile_id, model_id) DO UPDATE SET context_window = excluded.context_window, "
                      "vision_state = excluded.vision_state, "
                      "source = excluded.source, vision_source = excluded.vision_source, advertised_context_window = "
                      "excluded.advertised_context_window, "
                      "advertised_vision_state = excluded.advertised_vision_state, updated_at = excluded.updated_at",
        profile_id, capability.model_id, profile_id, capability.context_window, capability.vision_state,
        capability.source, capability.vision_source, capability.advertised_context_window,
        capability.advertised_vision_state, capability.updated_at);
}

Result<void> delete_model_capability(Database& db, std::string_view profile_id, std::string_view model_id)
{
    return db.execute("DELETE FROM model_capabilities WHERE profile_id = ? AND model_id = ?", profile_id, model_id);
}

Json to_json(ModelCapability const& capability)
{
    return {
        { "model_id", capability.model_id },
        { "context_window", optional_json(capability.context_window) },
        { "vision_state", capability.vision_state },
        { "source", capability.source },
        { "vision_source", capability.vision_source },
        { "updated_at", capability.updated_at },
    };
}

ModelCapability advertised_capability(
    AdvertisedModel const& model, std::optional<ModelCapability> const& known, std::string const& now)
{
    // Starts from the known entry so that values the list does not mention survive; a model seen
    // for the first time starts with the "unknown" defaults.
    ModelCapability capability = known.value_or(ModelCapability { .model_id = model.model_id });
    capability.model_id = model.model_id;
    // The advertised fields mirror the latest list, so silence there clears them, while the values
    // in force below change only when something was advertised.
    capability.advertised_context_window = model.context_window;
    capability.advertised_vision_state = model.vision_input
        ? std::optional<std::string>(*model.vision_input ? "supported" : "unsupported")
        : std::nullopt;
    // With a manual window of 8000 and an advertised 32000, 8000 stays in force and 32000 is only
    // recorded. With any other source, 32000 takes over and the source becomes "provider".
    if (capability.source != "manual" && capability.advertised_context_window) {
        capability.context_window = capability.advertised_context_window;
        capability.source = "provider";
    }
    // Vision has its own source, so a window set by hand does not stop the advertised vision state
    // from applying, and the other way round.
    if (capability.vision_source != "manual" && capability.advertised_vision_state) {
        capability.vision_state = *capability.advertised_vision_state;
        capability.vision_source = "provider";
    }
    capability.updated_at = now;
    return capability;
}

// Saving and deleting both build the secret's name here; a changed format would no longer match
// keys already stored.
std::string model_profile_key_name(std::string_view profile_id) { return fmt::format("model-profile:{}", profile_id); }

DomainResult<ModelProfile> save_model_profile_with_key(Database& db, SecretStore& secrets, ModelProfile profile,
    bool make_default, std::vector<AdvertisedModel> const& models, std::optional<std::string> const& api_key)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    if (!profile.id.empty()) {
        auto stored = QM_TRY(existing_model_profile(db, profile.id));
        // The form can make a stored profile the default but cannot take the flag away, since that
        // would leave no default.
        profile.is_default = stored.is_default || make_default;
    } else {
        profile.id = random_uuid();
        // The list is read before the new row is inserted, so an empty one means that this is the
        // first profile.
        profile.is_default = make_default || QM_TRY(list_model_profiles(db)).empty();
    }
    QM_TRY(save_model_profile(db, profile));
    // Comes after the save because the update has to find the row of a new profile; it also clears
    // the flag of the former default.
    if (profile.is_default)
        QM_TRY(set_default_model_profile(db, profile.id));
    auto now = utc_now();
    for (auto const& model : models) {
        // Looked up afresh for each model, so a model id listed twice builds on the entry its
        // first occurrence wrote.
        auto known = QM_TRY(find_model_capability(db, profile.id, model.model_id));
        QM_TRY(save_model_capability(db, profile.id, advertised_capability(model, known, now)));
    }
    // The profile's own model may be absent from the advertised list. It then gets an entry with
    // "unknown" values, while an existing entry is left as it is.
    if (!QM_TRY(find_model_capability(db, profile.id, profile.model)))
        QM_TRY(save_model_capability(db, profile.id, { .model_id = profile.model, .updated_at = now }));
    // Without a key the stored secret is not touched. Either branch commits, so any further write
    // to the database belongs above this point.
    if (api_key)
        QM_TRY(commit_with_secret(transaction, secrets, { model_profile_key_name(profile.id), *api_key }));
    else
        QM_TRY(transaction.commit());
    return profile;
}

DomainResult<void> delete_model_profile_with_key(Database& db, SecretStore& secrets, std::string_view id)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    // Looked up first because the DELETE alone would also succeed for an id that matches no row.
    auto profile = QM_TRY(existing_model_profile(db, id));
    QM_TRY(delete_model_profile(db, profile.id));
    // A change without a value stands for removing the secret.
    QM_TRY(commit_with_secret(transaction, secrets, { model_profile_key_name(profile.id), std::nullopt }));
    return {};
}

}
