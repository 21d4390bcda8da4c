/*
 * Reads and writes the rows for IM channels, endpoint bindings, binding revisions of
 * conversations, and deliveries of runs. Nothing here opens a transaction, so a caller that needs
 * several calls to hold together has to wrap them in one. A binding keeps its endpoint as JSON
 * text, which is written on insert, parsed when the binding is read, and searched inside SQL to
 * find the bindings of a channel.
 */
#include "store/im_store.h"

#include "base/time_stamps.h"
#include "common/json.h"
#include "common/json_parse.h"

namespace qm {

namespace {

    // The column order is the one `read_binding` counts on by number, and the trailing space
    // separates the clause that is appended.
    constexpr std::string_view BINDING_COLUMNS
        = "SELECT endpoint_key, conversation_id, endpoint, state, generation, join_error, bound_at FROM im_bindings ";

    ImBinding read_binding(Statement const& row)
    {
        ImBinding binding { .endpoint_key = row.text(0),
            .conversation_id = row.text(1),
            .state = row.text(3),
            .generation = row.integer(4),
            .join_error = row.optional_text(5),
            .bound_at = row.text(6) };
        // Text that does not parse, or is not an object, leaves the endpoint's fields empty, so
        // one bad row does not fail the whole list. A missing member likewise reads as empty text.
        auto endpoint = parse_json(row.text(2), STORED_JSON_LIMITS).value_or(Json());
        if (endpoint.is_object()) {
            binding.endpoint = { endpoint.value("provider", ""), endpoint.value("channel_id", ""),
                endpoint.value("subject_type", ""), endpoint.value("subject_id", ""),
                endpoint.value("display_name", "") };
        }
        return binding;
    }

    Result<std::vector<ImBinding>> bindings_where(Database& db, std::string_view where, std::string_view value)
    {
        // `where` becomes part of the SQL, so it has to be fixed text with exactly one
        // placeholder; the outside value goes in through `bind`.
        auto statement = QM_TRY(db.prepare(std::string(BINDING_COLUMNS) + std::string(where)));
        statement.bind(value);
        std::vector<ImBinding> bindings;
        while (QM_TRY(statement.step()))
            bindings.push_back(read_binding(statement));
        return bindings;
    }

}

Result<std::vector<ImChannel>> list_im_channels(Database& db)
{
    // The rowid settles the order of channels created at the same time stamp.
    auto statement = QM_TRY(
        db.prepare("SELECT channel_id, name, app_id, enabled, updated_at FROM im_channels ORDER BY created_at, rowid"));
    std::vector<ImChannel> channels;
    while (QM_TRY(statement.step()))
        channels.push_back(
            { statement.text(0), statement.text(1), statement.text(2), statement.boolean(3), statement.text(4) });
    return channels;
}

Result<std::optional<ImChannel>> find_im_channel(Database& db, std::string_view channel_id)
{
    auto statement = QM_TRY(
        db.prepare("SELECT channel_id, name, app_id, enabled, updated_at FROM im_channels WHERE channel_id = ?"));
    statement.bind(channel_id);
    if (!QM_TRY(statement.step()))
        return std::optional<ImChannel>();
    return std::optional(
        ImChannel { statement.text(0), statement.text(1), statement.text(2), statement.boolean(3), statement.text(4) });
}

Result<void> save_im_channel(Database& db, ImChannel const& channel)
{
    // The time stamp is passed twice, so a new channel starts with equal creation and update
    // times. On a conflict `created_at` is left out of the update: a channel saved at 10:00 and
    // again at 11:00 keeps 10:00 and therefore its place in the list.
    return db.execute(
        "INSERT INTO im_channels (channel_id, name, app_id, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (channel_id) DO UPDATE SET name = excluded.name, app_id = excluded.app_id, enabled = "
        "excluded.enabled, "
        "updated_at = excluded.updated_at",
        channel.channel_id, channel.name, channel.app_id, channel.enabled, channel.updated_at, channel.updated_at);
}

Result<void> delete_im_channel(Database& db, std::string_view channel_id)
{
    // Names only the channel's own row; `delete_im_channel_with_secrets` takes the bindings and
    // credentials away in the same transaction.
    return db.execute("DELETE FROM im_channels WHERE channel_id = ?", channel_id);
}

Result<std::vector<ImBinding>> list_im_bindings(Database& db, std::string_view conversation_id)
{
    return bindings_where(db, "WHERE conversation_id = ? ORDER BY bound_at, rowid", conversation_id);
}

Result<std::optional<ImBinding>> find_im_binding(Database& db, std::string_view endpoint_key)
{
    // No match is an empty optional and not an error.
    auto found = QM_TRY(bindings_where(db, "WHERE endpoint_key = ?", endpoint_key));
    return found.empty() ? std::nullopt : std::optional(found.front());
}

Result<std::vector<std::string>> conversations_bound_through(Database& db, std::string_view channel_id)
{
    // The channel id is stored only inside the endpoint's JSON, hence the extraction. DISTINCT
    // gives a conversation with several endpoints on the channel just one entry.
    auto statement = QM_TRY(db.prepare("SELECT DISTINCT conversation_id FROM im_bindings WHERE json_extract(endpoint, "
                                       "'$.channel_id') = ? ORDER BY conversation_id"));
    statement.bind(channel_id);
    std::vector<std::string> ids;
    while (QM_TRY(statement.step()))
        ids.push_back(statement.text(0));
    return ids;
}

Result<void> insert_im_binding(Database& db, ImBinding const& binding)
{
    // These member names must stay the same as those in `read_binding` and in the '$.channel_id'
    // paths, or stored endpoints would no longer be read or found.
    Json endpoint { { "provider", binding.endpoint.provider }, { "channel_id", binding.endpoint.channel_id },
        { "subject_type", binding.endpoint.subject_type }, { "subject_id", binding.endpoint.subject_id },
        { "display_name", binding.endpoint.display_name } };
    return db.execute("INSERT INTO im_bindings (endpoint_key, conversation_id, endpoint, state, generation, "
                      "join_error, bound_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        binding.endpoint_key, binding.conversation_id, endpoint.dump(), binding.state, binding.generation,
        binding.join_error, binding.bound_at);
}

Result<int> delete_im_bindings(
    Database& db, std::string_view conversation_id, std::optional<std::string> const& endpoint_key)
{
    auto removed = 0;
    // The list is complete before the first delete, so no open query walks over rows being
    // removed. Starting from the conversation's own bindings also means that a key bound elsewhere
    // is left alone. With bindings a and b, key b removes 1, no key removes 2, and an unknown key
    // removes 0.
    for (auto const& binding : QM_TRY(list_im_bindings(db, conversation_id))) {
        if (endpoint_key && binding.endpoint_key != *endpoint_key)
            continue;
        QM_TRY(db.execute("DELETE FROM im_bindings WHERE endpoint_key = ?", binding.endpoint_key));
        ++removed;
    }
    return removed;
}

Result<void> delete_channel_bindings(Database& db, std::string_view channel_id)
{
    // Answers no ids or count, so a caller that needs the affected conversations asks
    // `conversations_bound_through` first.
    return db.execute("DELETE FROM im_bindings WHERE json_extract(endpoint, '$.channel_id') = ?", channel_id);
}

Result<std::int64_t> im_binding_revision(Database& db, std::string_view conversation_id)
{
    auto statement = QM_TRY(db.prepare("SELECT revision FROM im_binding_revisions WHERE conversation_id = ?"));
    statement.bind(conversation_id);
    // A conversation whose bindings never changed has no row and stands at revision 0.
    if (!QM_TRY(statement.step()))
        return std::int64_t { 0 };
    return statement.integer(0);
}

Result<std::int64_t> raise_im_binding_revision(Database& db, std::string_view conversation_id)
{
    // The first raise inserts 1 and the next makes it 2. The value is read back by a second
    // statement, so the caller's transaction is what keeps another writer from raising it in
    // between.
    QM_TRY(db.execute("INSERT INTO im_binding_revisions (conversation_id, revision) VALUES (?, 1) "
                      "ON CONFLICT (conversation_id) DO UPDATE SET revision = revision + 1",
        conversation_id));
    return im_binding_revision(db, conversation_id);
}

Result<void> insert_im_delivery(Database& db, std::string_view run_id, ImDelivery const& delivery)
{
    return db.execute("INSERT INTO im_deliveries (run_id, conversation_id, endpoint_key, kind, status, generation, "
                      "error, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        run_id, delivery.conversation_id, delivery.endpoint_key, delivery.kind, delivery.status, delivery.generation,
        delivery.error, delivery.created_at);
}

Result<void> settle_pending_im_deliveries(Database& db, std::string_view run_id, std::string_view kind,
    std::string_view status, std::optional<std::string> const& error)
{
    // Only pending rows are touched, so a delivery that was already settled keeps its status and
    // error, and settling twice changes nothing more. Without an error the column is set to NULL.
    // The arguments follow the placeholders' order, with the new values ahead of the run and kind.
    return db.execute(
        "UPDATE im_deliveries SET status = ?, error = ? WHERE run_id = ? AND kind = ? AND status = 'pending'", status,
        error, run_id, kind);
}

Result<std::vector<ImDelivery>> list_im_deliveries(Database& db, std::string_view run_id)
{
    // The insert does not supply `ordinal`, so this order rests on the value the table itself
    // gives each row.
    auto statement = QM_TRY(db.prepare("SELECT conversation_id, endpoint_key, kind, status, generation, error, "
                                       "created_at FROM im_deliveries WHERE run_id = ? ORDER BY ordinal"));
    statement.bind(run_id);
    std::vector<ImDelivery> deliveries;
    while (QM_TRY(statement.step()))
        deliveries.push_back({ statement.text(0), statement.text(1), statement.text(2), statement.text(3),
            statement.integer(4), statement.optional_text(5), statement.text(6) });
    return deliveries;
}

}
