#pragma once

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class JsonWriter;

/// The value, or null when it is absent.
template <typename T> Json optional_json(std::optional<T> const& value) { return value ? Json(*value) : Json(); }

/// The three project lists; every project is in exactly one.
enum class ProjectListState { Active, Archived, Removed };

std::optional<ProjectListState> parse_project_list_state(std::string_view);

struct Project {
    std::string id;
    std::string canonical_path;
    std::string display_name;
    std::string trust_state;
    bool archived {};
    bool removed {};
};

/// A conversation; `Text` is `std::string` for a record that owns its texts, and `std::string_view` for
/// a stored row read without copies while the row is current.
template <typename Text> struct ConversationOf {
    Text id;
    Text project_id;
    Text title;
    Text lifecycle_state;
    std::optional<Text> model_profile_id;
    std::optional<Text> model_id;
    std::optional<Text> active_run_status;
    Text created_at;
    Text updated_at;
};
using Conversation = ConversationOf<std::string>;
using ConversationRow = ConversationOf<std::string_view>;

/// Calls `member(name, value)` for every member of a conversation's JSON form, in its order: the
/// one list of them for both the tree and the written form.
template <typename Record, typename Member> void conversation_members(Record const& conversation, Member&& member)
{
    member("id", conversation.id);
    member("project_id", conversation.project_id);
    member("title", conversation.title);
    member("lifecycle_state", conversation.lifecycle_state);
    member("model_profile_id", conversation.model_profile_id);
    member("model_id", conversation.model_id);
    member("active_run_status", conversation.active_run_status);
    member("created_at", conversation.created_at);
    member("updated_at", conversation.updated_at);
}

struct Attachment {
    std::string id;
    std::string conversation_id;
    std::optional<std::string> message_id;
    std::string kind;
    std::string original_name;
    std::string media_type;
    std::int64_t byte_size {};
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::string created_at;
};

struct Message {
    std::string id;
    std::string conversation_id;
    std::string role;
    std::string content;
    std::string state;
    std::optional<std::string> run_id;
    std::string created_at;
    std::optional<std::string> completed_at;
    std::vector<Attachment> attachments;
};

struct Run {
    std::string id;
    std::string conversation_id;
    std::int64_t sequence {};
    std::string trigger_message_id;
    std::string status;
    std::optional<std::string> agent_mode;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    Json capability_summary;
    std::int64_t side_effect_event_count {};
    std::string created_at;
    std::optional<std::string> started_at;
    std::optional<std::string> finished_at;
};

struct Approval {
    std::string id;
    std::string run_id;
    std::string status;
    std::string action_kind;
    Json action_payload;
    std::string requested_at;
    std::optional<std::string> decision;
    std::optional<std::string> decided_at;
};

struct PermissionPolicy {
    std::string execution_backend;
    std::string filesystem_read;
    std::string filesystem_write;
    std::string execute;
    std::optional<std::string> task;
    std::optional<std::string> run_agent_script;
};

/// One event of a run's log: its kind, its place in the run (from 1) and its payload.
struct RunEvent {
    std::int64_t sequence {};
    std::string kind;
    Json payload;
};

/// queued, resolving, running, waiting_approval, resuming.
bool is_active_run_status(std::string_view);

Json to_json(Project const&);
Json to_json(Conversation const&);
/// The same JSON form as `to_json` gives a `Conversation`.
void write_json(JsonWriter&, ConversationRow const&);
Json to_json(Attachment const&);
Json to_json(Message const&);
Json to_json(Run const&);
Json to_json(Approval const&);
Json to_json(PermissionPolicy const&);

template <typename T> Json to_json_list(std::vector<T> const& items)
{
    Json list = Json::array();
    for (auto const& item : items)
        list.push_back(to_json(item));
    return list;
}

}
