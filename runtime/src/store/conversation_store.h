#pragma once

#include "base/domain_error.h"
#include "store/database.h"
#include "store/records.h"

#include <memory>
#include <optional>
#include <vector>

namespace qm {

struct NewConversation {
    std::string project_id;
    std::string title;
    std::optional<std::string> model_profile_id;
    std::optional<std::string> model_id;
};

/// The statement that both lists run, with the project id and the lifecycle state as parameters
/// (named here so that its plan can be checked).
std::string const& conversation_list_sql();
/// One lifecycle list ("active" or "archived") of a project in its stored order.
Result<std::vector<Conversation>> list_conversations(
    Database&, std::string_view project_id, std::string_view lifecycle_state);
/// The same list as the JSON text of its conversations' `to_json` forms, appended to `text` row by
/// row: a long list would cost more as a tree than as text.
Result<void> write_conversation_list_json(
    Database&, std::string_view project_id, std::string_view lifecycle_state, std::string& text);
/// The same text, kept by the database until its data changes: a long list is answered again
/// without being read and written row by row.
Result<std::shared_ptr<std::string const>> kept_conversation_list_json(
    Database&, std::string_view project_id, std::string_view lifecycle_state);
Result<std::optional<Conversation>> find_conversation(Database&, std::string_view id);
/// A new, empty conversation at the top of the project's active list.
Result<Conversation> insert_conversation(Database&, NewConversation const&);
Result<void> rename_conversation(Database&, std::string_view id, std::string const& title);
/// Moves the conversation to the top of the other lifecycle list.
Result<void> set_conversation_lifecycle(Database&, std::string_view id, std::string_view lifecycle_state);
Result<void> set_conversation_model(
    Database&, std::string_view id, std::string const& model_profile_id, std::optional<std::string> const& model_id);
Result<void> touch_conversation(Database&, std::string_view id);
/// Stores the order of one list of the project (not found when it is gone): the given ids first, then
/// the rest of the list in its former order.
DomainResult<void> reorder_conversations(
    Database&, std::string_view project_id, std::string_view lifecycle_state, std::vector<std::string> const& ids);
/// Deletes the conversation with everything stored for it, unless its run is active (a conflict);
/// answers the ids of its attachments, whose files the caller removes.
DomainResult<std::vector<std::string>> delete_conversation(Database&, std::string_view id);

/// Messages after this count are the conversation's live context; earlier ones were compacted.
Result<std::int64_t> compacted_message_count(Database&, std::string_view id);
Result<void> set_compacted_message_count(Database&, std::string_view id, std::int64_t count);

}
