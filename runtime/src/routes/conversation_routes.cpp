/*
 * Serves the conversation endpoints: listing, ordering, creating, renaming, archiving, deleting,
 * choosing a model, estimating context use and compacting. A handler first reads and checks the
 * request, then does its lookups and changes inside one store.with call, and QM_TRY ends it at the
 * first failure. Changes mostly answer with the row read again after the write, so the client sees
 * what was stored. Creation, archiving and restoring also publish workspace events for other
 * views. The compacted message count ties two endpoints together: compacting moves it forward and
 * the context estimate starts from it.
 */
#include "routes/routes.h"

#include "mcp/mcp_connections.h"
#include "routes/body_fields.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/message_store.h"
#include "store/model_profile_store.h"
#include "store/run_store.h"
#include "store/settings_store.h"
#include "store/store.h"
#include "streams/workspace_event_hub.h"

#include <fmt/format.h>
#include <httplib.h>

namespace qm {

namespace {

    constexpr char const* NEW_CONVERSATION_TITLE = "New chat";
    // The window of a model whose capability names none: a common size.
    constexpr std::int64_t CONTEXT_WINDOW_TOKENS = 128000;

    // The caller passes `loc` because the state arrives in the query when listing and in the body
    // when reordering, and the failure has to point at the right one.
    Reply<std::string> lifecycle_state(std::string const& text, std::vector<std::string> loc)
    {
        if (text != "active" && text != "archived")
            return fail_field(std::move(loc), "Must be \"active\" or \"archived\"");
        return text;
    }

    // The lookup comes first, so an unknown id fails before the lists are read; they then use the
    // id of the row found. "artifacts" is a constant empty array that keeps the member present in
    // the answer.
    Reply<Json> conversation_detail(Database& db, std::string_view id)
    {
        auto conversation = QM_TRY(existing_conversation(db, id));
        return Json {
            { "conversation", to_json(conversation) },
            { "messages", to_json_list(QM_TRY(list_messages(db, conversation.id))) },
            { "runs", to_json_list(QM_TRY(list_runs(db, conversation.id))) },
            { "approvals", to_json_list(QM_TRY(list_conversation_approvals(db, conversation.id))) },
            { "artifacts", Json::array() },
        };
    }

    // A rough count of the tokens the conversation's live context holds: four characters each.
    Result<std::int64_t> estimated_tokens(Database& db, std::string_view conversation_id, std::string_view draft)
    {
        // The first `compacted` messages are skipped and the unsent draft is added. With a draft
        // of 10, messages of 100, 50 and 30 and one compacted, the sum is 10 + 50 + 30 = 90, and
        // 90 / 4 gives 22 tokens. Sizes are those of size(), so for UTF-8 text they are bytes.
        auto messages = QM_TRY(list_messages(db, conversation_id));
        auto compacted = QM_TRY(compacted_message_count(db, conversation_id));
        std::size_t characters = draft.size();
        // Raising a negative count to 0 keeps the cast from turning it into a huge index. A count
        // beyond the list just ends the loop at once, leaving the draft alone.
        for (std::size_t index = static_cast<std::size_t>(std::max<std::int64_t>(compacted, 0));
             index < messages.size(); ++index)
            characters += messages[index].content.size();
        return static_cast<std::int64_t>(characters / 4);
    }

    // The window the conversation's model is recorded with, else the common size.
    Result<std::int64_t> context_window(Database& db, Conversation const& conversation)
    {
        // A capability is looked up by profile and model together, so a conversation lacking
        // either falls back to the common size.
        if (!conversation.model_profile_id || !conversation.model_id)
            return CONTEXT_WINDOW_TOKENS;
        auto capability = QM_TRY(find_model_capability(db, *conversation.model_profile_id, *conversation.model_id));
        // A recorded window of zero or less counts as unrecorded. The result is therefore
        // positive, which the usage ratio relies on when it divides by it.
        if (!capability || !capability->context_window || *capability->context_window <= 0)
            return CONTEXT_WINDOW_TOKENS;
        return *capability->context_window;
    }

    // Shared by archive and restore, which differ in `target`. Callers run it inside store.with,
    // so the check for an active run and the change belong to the same store call. The 409 applies
    // in both directions, and setting the state a conversation already has is not refused.
    Reply<Json> change_lifecycle(Database& db, std::string_view id, std::string_view target)
    {
        auto conversation = QM_TRY(existing_conversation(db, id));
        if (conversation.active_run_status)
            return fail(409, "The conversation has an active run; stop it first");
        QM_TRY(set_conversation_lifecycle(db, conversation.id, target));
        return to_json(QM_TRY(existing_conversation(db, conversation.id)));
    }

    // Yields the list as finished JSON text behind a shared pointer, which spares building a Json
    // tree and a copy of the text here. The state is checked before the store is entered.
    Reply<std::shared_ptr<std::string const>> conversation_list_text(Store& store, RouteRequest const& request)
    {
        auto state = QM_TRY(lifecycle_state(QM_TRY(required_query(request.http, "state")), { "query", "state" }));
        return store.with([&](Database& db) -> Reply<std::shared_ptr<std::string const>> {
            auto project = QM_TRY(existing_project(db, request.param("project_id")));
            return QM_TRY(kept_conversation_list_json(db, project.id, state));
        });
    }

    // Reports an unknown profile as a fault of the body member "model_profile_id", so callers must
    // have read the id from there.
    Reply<void> known_model_profile(Database& db, std::string const& profile_id)
    {
        if (!QM_TRY(find_model_profile(db, profile_id)))
            return fail_field({ "body", "model_profile_id" }, fmt::format("No model profile {} exists", profile_id));
        return {};
    }

}

void register_conversation_routes(Router& api, Services& services)
{
    Store& store = services.store;

    // A raw route writes its own response, since the list is already text. Its failures must be
    // sent by hand as well, because no Reply is returned.
    api.add_raw(
        "GET", "/projects/{project_id}/conversations", [&store](RouteRequest const& request, httplib::Response& res) {
            auto list = conversation_list_text(store, request);
            if (!list)
                return send_failure(res, list.error());
            send_json_text(res, std::move(*list));
        });

    // The new order is written and the list of that state read back within one store call, so the
    // answer shows the order as stored.
    api.add("PUT", "/projects/{project_id}/conversations/order", [&store](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto state = QM_TRY(lifecycle_state(QM_TRY(required_string(body, "state")), { "body", "state" }));
        auto ids = QM_TRY(required_string_list(body, "conversation_ids"));
        return store.with([&](Database& db) -> Reply<Json> {
            QM_TRY(reorder_conversations(db, request.param("project_id"), state, ids));
            return to_json_list(QM_TRY(list_conversations(db, request.param("project_id"), state)));
        });
    });

    api.add("POST", "/projects/{project_id}/conversations",
        [&store, &services](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto profile_id = QM_TRY(optional_string(body, "model_profile_id"));
            auto model_id = QM_TRY(optional_string(body, "model_id"));
            return store.with([&](Database& db) -> Reply<Json> {
                auto project = QM_TRY(existing_project(db, request.param("project_id")));
                // Both the profile and the model may be left out. A profile that is given must
                // exist; with_default_model then receives the pair, absent values included, before
                // the row is inserted.
                if (profile_id)
                    QM_TRY(known_model_profile(db, *profile_id));
                auto conversation = QM_TRY(insert_conversation(
                    db, QM_TRY(with_default_model(db, { project.id, NEW_CONVERSATION_TITLE, profile_id, model_id }))));
                // The event is published just for requests that is_other_local_client picks out;
                // other callers learn of the new conversation from the answer itself.
                if (is_other_local_client(request.http))
                    services.workspace_events.publish({ { "kind", "workspace.conversation.created" },
                        { "project_id", project.id }, { "conversation_id", conversation.id } });
                return to_json(conversation);
            });
        });

    api.add("GET", "/conversations/{conversation_id}", [&store](RouteRequest const& request) -> Reply<Json> {
        return store.with([&](Database& db) { return conversation_detail(db, request.param("conversation_id")); });
    });

    api.add("PATCH", "/conversations/{conversation_id}", [&store](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        // Trimming comes before the check for emptiness, so a title of blanks is refused. The
        // MAX_NAME_BYTES limit applies to the text as sent, blanks included.
        auto title = trimmed(QM_TRY(required_string(body, "title", MAX_NAME_BYTES)));
        if (title.empty())
            return fail_field({ "body", "title" }, "The title must not be empty");
        return store.with([&](Database& db) -> Reply<Json> {
            auto conversation = QM_TRY(existing_conversation(db, request.param("conversation_id")));
            QM_TRY(rename_conversation(db, conversation.id, title));
            return to_json(QM_TRY(existing_conversation(db, conversation.id)));
        });
    });

    // Views that follow a conversation without owning it, such as the scheduled tasks, learn of the change.
    auto announce_lifecycle = [&services](Json const& conversation, std::string_view kind) {
        // Takes the JSON form of the conversation, from which the project id comes without another
        // lookup. The handlers below capture this lambda by value, because the local variable is
        // gone once registration returns.
        services.workspace_events.publish({ { "kind", kind }, { "project_id", conversation["project_id"] },
            { "conversation_id", conversation["id"] } });
    };

    api.add("POST", "/conversations/{conversation_id}/archive",
        [&store, announce_lifecycle](RouteRequest const& request) -> Reply<Json> {
            // QM_TRY leaves the handler on failure, so the event goes out only after the change
            // has succeeded, and outside the store call.
            auto conversation = QM_TRY(store.with(
                [&](Database& db) { return change_lifecycle(db, request.param("conversation_id"), "archived"); }));
            announce_lifecycle(conversation, "conversation.archived");
            return conversation;
        });

    api.add("POST", "/conversations/{conversation_id}/restore",
        [&store, announce_lifecycle](RouteRequest const& request) -> Reply<Json> {
            auto conversation = QM_TRY(store.with(
                [&](Database& db) { return change_lifecycle(db, request.param("conversation_id"), "active"); }));
            announce_lifecycle(conversation, "conversation.restored");
            return conversation;
        });

    api.add(
        "DELETE", "/conversations/{conversation_id}", [&store, &services](RouteRequest const& request) -> Reply<Json> {
            // The rows go first and yield the ids of the attachments whose files are then removed.
            // If the deletion fails, the handler ends here and both the files and the MCP
            // connections are left alone.
            auto attachment_ids = QM_TRY(
                store.with([&](Database& db) { return delete_conversation(db, request.param("conversation_id")); }));
            store.remove_attachment_files(attachment_ids);
            services.mcp_connections.close_owned_by(request.param("conversation_id"));
            return Json { { "deleted", true } };
        });

    api.add("PATCH", "/conversations/{conversation_id}/model-profile",
        [&store](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto profile_id = QM_TRY(required_string(body, "model_profile_id"));
            auto model_id = QM_TRY(optional_string(body, "model_id"));
            return store.with([&](Database& db) -> Reply<Json> {
                auto conversation = QM_TRY(existing_conversation(db, request.param("conversation_id")));
                QM_TRY(known_model_profile(db, profile_id));
                // Profile and model are set together: leaving out model_id passes nullopt on
                // rather than keeping the earlier model in this handler.
                QM_TRY(set_conversation_model(db, conversation.id, profile_id, model_id));
                return to_json(QM_TRY(existing_conversation(db, conversation.id)));
            });
        });

    api.add(
        "POST", "/conversations/{conversation_id}/context-usage", [&store](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            // A missing draft counts as empty text, so the estimate then covers the stored
            // messages alone.
            auto draft = QM_TRY(optional_string(body, "draft")).value_or("");
            return store.with([&](Database& db) -> Reply<Json> {
                auto conversation = QM_TRY(existing_conversation(db, request.param("conversation_id")));
                auto tokens = QM_TRY(estimated_tokens(db, conversation.id, draft));
                auto window = QM_TRY(context_window(db, conversation));
                return Json {
                    { "estimated_prompt_tokens", tokens },
                    { "context_window", window },
                    { "usage_ratio", static_cast<double>(tokens) / static_cast<double>(window) },
                    { "auto_compact_threshold", QM_TRY(auto_compact_threshold(db)) },
                    { "is_estimate", true },
                };
            });
        });

    api.add("POST", "/conversations/{conversation_id}/compact", [&store](RouteRequest const& request) -> Reply<Json> {
        return store.with([&](Database& db) -> Reply<Json> {
            auto conversation = QM_TRY(existing_conversation(db, request.param("conversation_id")));
            // A run may still be adding messages, so the count taken below would not mark a
            // settled end.
            if (conversation.active_run_status)
                return fail(409, "The conversation has an active run; wait for it to end before compacting");
            auto count = QM_TRY(count_messages(db, conversation.id));
            // With 12 messages and 8 compacted, the mark moves to 12 and the answer is true; a
            // second call finds 12 against 12, writes nothing and answers false. Afterwards
            // estimated_tokens starts at index 12, so just later messages and the draft count.
            bool compacted = count > QM_TRY(compacted_message_count(db, conversation.id));
            if (compacted)
                QM_TRY(set_compacted_message_count(db, conversation.id, count));
            return Json { { "compacted", compacted } };
        });
    });
}

}
