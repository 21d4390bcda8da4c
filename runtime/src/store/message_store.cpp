/*
 * Reads and writes messages and their attachments, which live in two tables linked by
 * attachments.message_id. An attachment may be stored first with no message and is claimed when
 * insert_message writes the message that lists it. Reading goes the other way: rows are turned
 * into records by position, and attachments are put back into their message. Order comes from the
 * ordinal columns, which grow with each insertion, not from the time stamps.
 */
#include "store/message_store.h"

#include "base/time_stamps.h"

#include <map>

namespace qm {

namespace {

    // The positions in read_attachment follow this column order, and those in read_message follow
    // MESSAGE_COLUMNS; change each pair together.
    constexpr std::string_view ATTACHMENT_COLUMNS
        = "SELECT id, conversation_id, message_id, kind, original_name, media_type, byte_size, width, height, "
          "created_at FROM attachments ";
    constexpr std::string_view MESSAGE_COLUMNS
        = "SELECT id, conversation_id, role, content, state, run_id, created_at, completed_at FROM messages ";

    Attachment read_attachment(Statement const& row)
    {
        return {
            .id = row.text(0),
            .conversation_id = row.text(1),
            .message_id = row.optional_text(2),
            .kind = row.text(3),
            .original_name = row.text(4),
            .media_type = row.text(5),
            .byte_size = row.integer(6),
            .width = row.optional_integer(7),
            .height = row.optional_integer(8),
            .created_at = row.text(9),
        };
    }

    Message read_message(Statement const& row)
    {
        return {
            .id = row.text(0),
            .conversation_id = row.text(1),
            .role = row.text(2),
            .content = row.text(3),
            .state = row.text(4),
            .run_id = row.optional_text(5),
            .created_at = row.text(6),
            .completed_at = row.optional_text(7),
        };
    }

    Result<std::vector<std::string>> read_ids(Statement& statement)
    {
        std::vector<std::string> ids;
        while (QM_TRY(statement.step()))
            ids.push_back(statement.text(0));
        return ids;
    }

}

Result<void> insert_message(Database& db, Message const& message)
{
    // The message row goes first because attachments.message_id refers to it by foreign key. No
    // transaction is opened here, so a caller that needs the message and its attachments stored
    // together must hold one.
    QM_TRY(db.execute("INSERT INTO messages (id, conversation_id, role, content, state, run_id, created_at, "
                      "completed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        message.id, message.conversation_id, message.role, message.content, message.state, message.run_id,
        message.created_at, message.completed_at));
    // Just the id of each listed attachment is used; its other fields are not written back.
    for (auto const& attachment : message.attachments)
        QM_TRY(db.execute("UPDATE attachments SET message_id = ? WHERE id = ?", message.id, attachment.id));
    return {};
}

Result<std::vector<Message>> list_messages(Database& db, std::string_view conversation_id)
{
    // Attachments are gathered for the whole conversation first, so two queries are enough however
    // many messages there are. If ordinals 1 and 3 belong to message A and 2 to message B, A gets
    // 1 and 3 in that order and B gets 2.
    std::map<std::string, std::vector<Attachment>> attachments_by_message;
    auto attachments = QM_TRY(db.prepare(
        std::string(ATTACHMENT_COLUMNS) + "WHERE conversation_id = ? AND message_id IS NOT NULL ORDER BY ordinal"));
    attachments.bind(conversation_id);
    while (QM_TRY(attachments.step())) {
        auto attachment = read_attachment(attachments);
        // The query excludes NULL message ids, so the optional holds a value here. The key is read
        // before push_back moves the attachment.
        attachments_by_message[*attachment.message_id].push_back(std::move(attachment));
    }

    auto statement = QM_TRY(db.prepare(std::string(MESSAGE_COLUMNS) + "WHERE conversation_id = ? ORDER BY ordinal"));
    statement.bind(conversation_id);
    std::vector<Message> messages;
    while (QM_TRY(statement.step())) {
        auto message = read_message(statement);
        // Message ids are unique, so each group is wanted once and can be moved out of the map.
        if (auto found = attachments_by_message.find(message.id); found != attachments_by_message.end())
            message.attachments = std::move(found->second);
        messages.push_back(std::move(message));
    }
    return messages;
}

Result<std::optional<Message>> find_message(Database& db, std::string_view id)
{
    auto statement = QM_TRY(db.prepare(std::string(MESSAGE_COLUMNS) + "WHERE id = ?"));
    statement.bind(id);
    if (!QM_TRY(statement.step()))
        return std::optional<Message>();
    auto message = read_message(statement);
    auto attachments = QM_TRY(db.prepare(std::string(ATTACHMENT_COLUMNS) + "WHERE message_id = ? ORDER BY ordinal"));
    attachments.bind(message.id);
    // Attachments come in the order they were inserted, which may differ from the order in which
    // the message listed them.
    while (QM_TRY(attachments.step()))
        message.attachments.push_back(read_attachment(attachments));
    return std::optional(std::move(message));
}

Result<std::int64_t> count_messages(Database& db, std::string_view conversation_id)
{
    auto statement = QM_TRY(db.prepare("SELECT COUNT(*) FROM messages WHERE conversation_id = ?"));
    statement.bind(conversation_id);
    // COUNT without grouping yields one row even when nothing matches, so the answer of step is
    // not needed and an unknown conversation counts 0.
    QM_TRY(statement.step());
    return statement.integer(0);
}

Result<void> update_message_content(Database& db, std::string_view id, std::string const& content)
{
    // Replaces the whole content and leaves state and completed_at alone; complete_run_messages
    // changes those.
    return db.execute("UPDATE messages SET content = ? WHERE id = ?", content, id);
}

Result<void> insert_attachment(Database& db, Attachment const& attachment)
{
    return db.execute("INSERT INTO attachments (id, conversation_id, message_id, kind, original_name, media_type, "
                      "byte_size, width, height, created_at) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        attachment.id, attachment.conversation_id, attachment.message_id, attachment.kind, attachment.original_name,
        attachment.media_type, attachment.byte_size, attachment.width, attachment.height, attachment.created_at);
}

Result<std::optional<Attachment>> find_attachment(Database& db, std::string_view id)
{
    auto statement = QM_TRY(db.prepare(std::string(ATTACHMENT_COLUMNS) + "WHERE id = ?"));
    statement.bind(id);
    if (!QM_TRY(statement.step()))
        return std::optional<Attachment>();
    return std::optional(read_attachment(statement));
}

Result<void> delete_attachment(Database& db, std::string_view id)
{
    return db.execute("DELETE FROM attachments WHERE id = ?", id);
}

Result<std::vector<std::string>> conversation_attachment_ids(Database& db, std::string_view conversation_id)
{
    // Pending attachments are included, since there is no condition on message_id. The order is
    // unspecified.
    auto statement = QM_TRY(db.prepare("SELECT id FROM attachments WHERE conversation_id = ?"));
    statement.bind(conversation_id);
    return read_ids(statement);
}

Result<std::vector<std::string>> project_attachment_ids(Database& db, std::string_view project_id)
{
    // An attachment row names its conversation but not its project, hence the join.
    auto statement = QM_TRY(db.prepare(
        "SELECT a.id FROM attachments a JOIN conversations c ON c.id = a.conversation_id WHERE c.project_id = ?"));
    statement.bind(project_id);
    return read_ids(statement);
}

Result<void> complete_run_messages(Database& db, std::string_view run_id)
{
    // The state condition keeps the completion time of messages that were complete already, so a
    // second call for the same run changes nothing.
    return db.execute(
        "UPDATE messages SET state = 'complete', completed_at = ? WHERE run_id = ? AND state = 'streaming'", utc_now(),
        run_id);
}

}
