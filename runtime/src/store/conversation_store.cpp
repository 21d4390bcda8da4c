/*
 * Reads and changes the conversations of a project in the database. One shared SELECT feeds two
 * kinds of reader: those that copy rows into Conversation values, and the JSON writer, which uses
 * each row in place. Lists are ordered by a position column: new conversations and those that
 * change lifecycle state go to the front, and reorder_conversations renumbers one list. Reordering
 * and deleting run in a transaction because they check or read before they write.
 */
#include "store/conversation_store.h"

#include "base/json_writer.h"
#include "base/random.h"
#include "base/time_stamps.h"
#include "store/lookups.h"
#include "store/message_store.h"

#include "store/list_order.h"

#include <fmt/format.h>

#include <functional>

namespace qm {

namespace {

    // The conversation's current active run decides `active_run_status`: a started run ahead of
    // the runs queued behind it. NB: the statuses are named as the index of active runs names them.
    constexpr std::string_view CONVERSATION_COLUMNS = R"sql(
SELECT c.id, c.project_id, c.title, c.lifecycle_state, c.model_profile_id, c.model_id,
    (SELECT r.status FROM runs r
        WHERE r.conversation_id = c.id AND r.status IN ('queued', 'resolving', 'running', 'waiting_approval', 'resuming')
        ORDER BY r.status = 'queued', r.sequence LIMIT 1),
    c.created_at, c.updated_at
FROM conversations c )sql";

    // The indexes follow the column order of CONVERSATION_COLUMNS, so a change to one needs the
    // same change to the other. Column 6 is null when the conversation has no active run. The text
    // fields are views into the statement's current row and must not be kept past its next step.
    ConversationRow read_row(Statement const& row)
    {
        return {
            .id = row.text_view(0),
            .project_id = row.text_view(1),
            .title = row.text_view(2),
            .lifecycle_state = row.text_view(3),
            .model_profile_id = row.optional_text_view(4),
            .model_id = row.optional_text_view(5),
            .active_run_status = row.optional_text_view(6),
            .created_at = row.text_view(7),
            .updated_at = row.text_view(8),
        };
    }

    std::optional<std::string> owned(std::optional<std::string_view> text)
    {
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    // Copies every view into a string of its own, so the result outlives the statement it was read
    // from.
    Conversation to_conversation(ConversationRow const& row)
    {
        return {
            .id = std::string(row.id),
            .project_id = std::string(row.project_id),
            .title = std::string(row.title),
            .lifecycle_state = std::string(row.lifecycle_state),
            .model_profile_id = owned(row.model_profile_id),
            .model_id = owned(row.model_id),
            .active_run_status = owned(row.active_run_status),
            .created_at = std::string(row.created_at),
            .updated_at = std::string(row.updated_at),
        };
    }

    // Each row of one lifecycle list in its stored order, read without copies: a row is valid
    // only during its call.
    Result<void> for_each_conversation(Database& db, std::string_view project_id, std::string_view lifecycle_state,
        std::function<void(ConversationRow const&)> const& visit)
    {
        auto statement = QM_TRY(db.cached(conversation_list_sql()));
        statement.bind(project_id).bind(lifecycle_state);
        // A failed step returns at once, so visit may already have seen some of the rows when the
        // caller gets the error.
        while (QM_TRY(statement.step()))
            visit(read_row(statement));
        return {};
    }

}

// Built once, on the first call. created_at settles the order of rows that share a position; the
// two placeholders take the project id and then the lifecycle state.
std::string const& conversation_list_sql()
{
    static std::string const sql = std::string(CONVERSATION_COLUMNS)
        + "WHERE c.project_id = ? AND c.lifecycle_state = ? ORDER BY c.position, c.created_at";
    return sql;
}

Result<std::vector<Conversation>> list_conversations(
    Database& db, std::string_view project_id, std::string_view lifecycle_state)
{
    std::vector<Conversation> conversations;
    QM_TRY(for_each_conversation(db, project_id, lifecycle_state,
        [&](ConversationRow const& row) { conversations.push_back(to_conversation(row)); }));
    return conversations;
}

// Writes each row while the statement stands on it, without building Conversation values. If a
// read fails, the function returns before the array is closed, so the text is then incomplete and
// not usable as JSON.
Result<void> write_conversation_list_json(
    Database& db, std::string_view project_id, std::string_view lifecycle_state, std::string& text)
{
    JsonWriter writer(text);
    writer.begin_array();
    QM_TRY(for_each_conversation(
        db, project_id, lifecycle_state, [&](ConversationRow const& row) { write_json(writer, row); }));
    writer.end_array();
    return {};
}

Result<std::shared_ptr<std::string const>> kept_conversation_list_json(
    Database& db, std::string_view project_id, std::string_view lifecycle_state)
{
    // NB: every member of a row, its run status included, is read from the database.
    return db.kept_text(fmt::format("conversations\n{}\n{}", project_id, lifecycle_state),
        [&](std::string& text) { return write_conversation_list_json(db, project_id, lifecycle_state, text); });
}

// A missing id is a success with an empty optional; an error means that the database call itself
// failed.
Result<std::optional<Conversation>> find_conversation(Database& db, std::string_view id)
{
    static std::string const sql = std::string(CONVERSATION_COLUMNS) + "WHERE c.id = ?";
    auto statement = QM_TRY(db.cached(sql));
    statement.bind(id);
    if (!QM_TRY(statement.step()))
        return std::optional<Conversation>();
    return std::optional(to_conversation(read_row(statement)));
}

// Returns the conversation from the values it has just written, without reading the row back.
// active_run_status stays unset, since a conversation with a fresh id has no runs yet.
Result<Conversation> insert_conversation(Database& db, NewConversation const& fields)
{
    auto now = utc_now();
    Conversation conversation {
        .id = random_uuid(),
        .project_id = fields.project_id,
        .title = fields.title,
        .lifecycle_state = "active",
        .model_profile_id = fields.model_profile_id,
        .model_id = fields.model_id,
        .created_at = now,
        .updated_at = now,
    };
    // The new position is one below the lowest in the whole project, whatever the lifecycle state,
    // which puts the row at the front of its list: positions 0, 1 and 2 give -1, and a project
    // without conversations gives 0 - 1 = -1. The project id is bound twice, for the column and
    // for the subquery.
    QM_TRY(db.execute("INSERT INTO conversations (id, project_id, title, lifecycle_state, model_profile_id, model_id, "
                      "position, created_at, updated_at) "
                      "VALUES (?, ?, ?, 'active', ?, ?, (SELECT COALESCE(MIN(position), 0) - 1 FROM conversations "
                      "WHERE project_id = ?), ?, ?)",
        conversation.id, conversation.project_id, conversation.title, conversation.model_profile_id,
        conversation.model_id, conversation.project_id, now, now));
    return conversation;
}

Result<void> rename_conversation(Database& db, std::string_view id, std::string const& title)
{
    return db.execute("UPDATE conversations SET title = ?, updated_at = ? WHERE id = ?", title, utc_now(), id);
}

// Moves the conversation to the front of the list it enters. The minimum covers all of the
// project's conversations, this one included, so with positions -1, 0 and 1 the moved row gets -2.
// Setting the state it already has still moves it to the front.
Result<void> set_conversation_lifecycle(Database& db, std::string_view id, std::string_view lifecycle_state)
{
    return db.execute("UPDATE conversations SET lifecycle_state = ?, updated_at = ?, "
                      "position = (SELECT COALESCE(MIN(other.position), 0) - 1 FROM conversations other "
                      "WHERE other.project_id = conversations.project_id) WHERE id = ?",
        lifecycle_state, utc_now(), id);
}

// Both columns are written together, so a model id chosen under the former profile does not stay
// behind with the new one.
Result<void> set_conversation_model(
    Database& db, std::string_view id, std::string const& model_profile_id, std::optional<std::string> const& model_id)
{
    return db.execute("UPDATE conversations SET model_profile_id = ?, model_id = ?, updated_at = ? WHERE id = ?",
        model_profile_id, model_id, utc_now(), id);
}

// Leaves the list order alone, because lists sort by position and not by updated_at.
Result<void> touch_conversation(Database& db, std::string_view id)
{
    return db.execute("UPDATE conversations SET updated_at = ? WHERE id = ?", utc_now(), id);
}

// Only the given lifecycle list is renumbered, from 0 upwards; the project's other lists keep
// their positions. Numbers may then repeat between lists, which does not matter because a list
// query selects a single state. updated_at is not changed, as the order is not part of a
// conversation's content.
DomainResult<void> reorder_conversations(
    Database& db, std::string_view project_id, std::string_view lifecycle_state, std::vector<std::string> const& ids)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    QM_TRY(existing_project(db, project_id));
    auto current = QM_TRY(list_conversations(db, project_id, lifecycle_state));
    std::vector<std::string> current_ids;
    for (auto const& conversation : current)
        current_ids.push_back(conversation.id);
    // The requested ids are merged with the list as read inside this transaction, not written as
    // they came.
    auto order = merged_order(current_ids, ids);
    for (std::size_t index = 0; index < order.size(); ++index)
        QM_TRY(db.execute(
            "UPDATE conversations SET position = ? WHERE id = ?", static_cast<std::int64_t>(index), order[index]));
    // Reached only when every update has succeeded, so a half-renumbered list is not committed.
    QM_TRY(transaction.commit());
    return {};
}

// Returns the ids of the conversation's attachments, so that the caller can deal with them once
// the deletion is committed.
DomainResult<std::vector<std::string>> delete_conversation(Database& db, std::string_view id)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    auto conversation = QM_TRY(existing_conversation(db, id));
    // A run that is only queued counts as active too, so it also blocks the deletion.
    if (conversation.active_run_status)
        return conflict("The conversation has an active run; stop it first");
    // Must come before the DELETE, while the conversation's data is still there to be looked up.
    auto attachment_ids = QM_TRY(conversation_attachment_ids(db, conversation.id));
    QM_TRY(db.execute("DELETE FROM conversations WHERE id = ?", conversation.id));
    QM_TRY(transaction.commit());
    return attachment_ids;
}

// An id without a row gives 0, the same as a conversation whose stored count is 0, so this cannot
// tell whether a conversation exists.
Result<std::int64_t> compacted_message_count(Database& db, std::string_view id)
{
    auto statement = QM_TRY(db.prepare("SELECT compacted_message_count FROM conversations WHERE id = ?"));
    statement.bind(id);
    if (!QM_TRY(statement.step()))
        return 0;
    return statement.integer(0);
}

// Stores the count as given and leaves updated_at alone, so compaction does not show as a change
// to the conversation.
Result<void> set_compacted_message_count(Database& db, std::string_view id, std::int64_t count)
{
    return db.execute("UPDATE conversations SET compacted_message_count = ? WHERE id = ?", count, id);
}

}
