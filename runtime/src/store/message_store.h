#pragma once

#include "store/database.h"
#include "store/records.h"

#include <optional>
#include <vector>

namespace qm {

/// Stores the message; its `attachments` (pending ones of the same conversation) become its own.
Result<void> insert_message(Database&, Message const&);
/// The conversation's messages, oldest first, each with its attachments.
Result<std::vector<Message>> list_messages(Database&, std::string_view conversation_id);
/// The message with its attachments.
Result<std::optional<Message>> find_message(Database&, std::string_view id);
Result<std::int64_t> count_messages(Database&, std::string_view conversation_id);
Result<void> update_message_content(Database&, std::string_view id, std::string const& content);

Result<void> insert_attachment(Database&, Attachment const&);
Result<std::optional<Attachment>> find_attachment(Database&, std::string_view id);
Result<void> delete_attachment(Database&, std::string_view id);
/// Ids of every attachment of the conversation, or of every conversation of the project.
Result<std::vector<std::string>> conversation_attachment_ids(Database&, std::string_view conversation_id);
Result<std::vector<std::string>> project_attachment_ids(Database&, std::string_view project_id);

/// Marks every still-streaming message of the run complete.
Result<void> complete_run_messages(Database&, std::string_view run_id);

}
