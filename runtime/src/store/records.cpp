/*
 * Turns stored records into JSON and holds two small text lookups, one for list names and one for
 * run statuses. Most conversions are fixed tables of keys, with optional fields passed through
 * `optional_json` so that their keys are present either way. Conversations take their keys from
 * `conversation_members` instead, both when a `Json` value is built and when a row is written
 * straight to a `JsonWriter`. Permission policies differ by leaving unset optional fields out.
 */
#include "store/records.h"

#include "base/json_writer.h"

#include <algorithm>
#include <array>

namespace qm {

// The match is exact and case-sensitive; any other text, the empty one included, gives nullopt for
// the caller to handle.
std::optional<ProjectListState> parse_project_list_state(std::string_view text)
{
    if (text == "active")
        return ProjectListState::Active;
    if (text == "archived")
        return ProjectListState::Archived;
    if (text == "removed")
        return ProjectListState::Removed;
    return std::nullopt;
}

bool is_active_run_status(std::string_view status)
{
    // A status that is not listed counts as inactive, so a new status for an unfinished run has to
    // be added here.
    constexpr std::array<std::string_view, 5> ACTIVE { "queued", "resolving", "running", "waiting_approval",
        "resuming" };
    return std::ranges::find(ACTIVE, status) != ACTIVE.end();
}

Json to_json(Project const& project)
{
    return {
        { "id", project.id },
        { "canonical_path", project.canonical_path },
        { "display_name", project.display_name },
        { "trust_state", project.trust_state },
        { "archived", project.archived },
        { "removed", project.removed },
    };
}

Json to_json(Conversation const& conversation)
{
    Json json = Json::object();
    conversation_members(conversation, [&](char const* name, auto const& value) {
        // Decided at compile time for each member's type: whatever offers `has_value` is treated
        // as optional, everything else is assigned directly. A member added to
        // `conversation_members` needs no change here as long as one of the two branches compiles
        // for it.
        if constexpr (requires { value.has_value(); })
            json[name] = optional_json(value);
        else
            json[name] = value;
    });
    return json;
}

void write_json(JsonWriter& writer, ConversationRow const& conversation)
{
    // Output goes to the writer in order without an intermediate `Json`, so each key has to come
    // just before its value and the object has to be closed at the end.
    writer.begin_object();
    conversation_members(conversation, [&](char const* name, auto const& value) {
        writer.key(name);
        writer.value(value);
    });
    writer.end_object();
}

Json to_json(Attachment const& attachment)
{
    return {
        { "id", attachment.id },
        { "kind", attachment.kind },
        { "original_name", attachment.original_name },
        { "media_type", attachment.media_type },
        { "byte_size", attachment.byte_size },
        { "width", optional_json(attachment.width) },
        { "height", optional_json(attachment.height) },
        { "created_at", attachment.created_at },
    };
}

Json to_json(Message const& message)
{
    // `source` is a constant null, kept as a key so that the object has the same shape for every
    // message.
    return {
        { "id", message.id },
        { "conversation_id", message.conversation_id },
        { "role", message.role },
        { "content", message.content },
        { "state", message.state },
        { "run_id", optional_json(message.run_id) },
        { "created_at", message.created_at },
        { "completed_at", optional_json(message.completed_at) },
        { "attachments", to_json_list(message.attachments) },
        { "source", nullptr },
    };
}

Json to_json(Run const& run)
{
    return {
        { "id", run.id },
        { "conversation_id", run.conversation_id },
        { "sequence", run.sequence },
        { "trigger_message_id", run.trigger_message_id },
        { "status", run.status },
        { "error_code", optional_json(run.error_code) },
        { "error_message", optional_json(run.error_message) },
        { "capability_summary", run.capability_summary },
        { "side_effect_event_count", run.side_effect_event_count },
        { "created_at", run.created_at },
        { "started_at", optional_json(run.started_at) },
        { "finished_at", optional_json(run.finished_at) },
    };
}

Json to_json(Approval const& approval)
{
    return {
        { "id", approval.id },
        { "run_id", approval.run_id },
        { "status", approval.status },
        { "action_kind", approval.action_kind },
        { "action_payload", approval.action_payload },
        { "requested_at", approval.requested_at },
        { "decision", optional_json(approval.decision) },
        { "decided_at", optional_json(approval.decided_at) },
    };
}

Json to_json(PermissionPolicy const& policy)
{
    Json json {
        { "execution_backend", policy.execution_backend },
        { "filesystem_read", policy.filesystem_read },
        { "filesystem_write", policy.filesystem_write },
        { "execute", policy.execute },
    };
    // The two optional rules are added only when set, so a missing key, not a null, says that the
    // policy has none.
    if (policy.task)
        json["task"] = *policy.task;
    if (policy.run_agent_script)
        json["run_agent_script"] = *policy.run_agent_script;
    return json;
}

}
