/*
 * Accepts a message for a conversation, submits it as a run and replies with what the run manager
 * returned. For a request from another local client it then publishes a workspace event. The event
 * comes after the submission because it carries the new run's id and status.
 */
#include "routes/routes.h"

#include "agent/run_manager.h"
#include "routes/body_fields.h"
#include "server/router.h"
#include "services.h"
#include "store/conversation_store.h"
#include "store/store.h"
#include "streams/workspace_event_hub.h"

#include <string>
#include <vector>

namespace qm {

namespace {

    // Another client's message: the page that shows the conversation reads it and follows its run.
    void announce_message(Services& services, std::string const& conversation_id, Json const& submitted)
    {
        auto conversation = services.store.with([&](Database& db) { return find_conversation(db, conversation_id); });
        // Covers both a failed look-up and a missing conversation. The message is already
        // submitted by then, so the event is dropped and the request still succeeds.
        if (!conversation || !*conversation)
            return;
        services.workspace_events.publish({ { "kind", "workspace.conversation.updated" },
            { "project_id", (*conversation)->project_id }, { "conversation_id", conversation_id },
            { "run_id", submitted["run"]["id"] }, { "status", submitted["run"]["status"] } });
    }

}

void register_message_routes(Router& api, Services& services)
{
    api.add(
        "POST", "/conversations/{conversation_id}/messages", [&services](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            // The byte limit applies to the content as sent, before trimming. An absent list means
            // an empty one, while a present list must pass its own check.
            MessageSubmission submission {
                .conversation_id = request.param("conversation_id"),
                .content = trimmed(QM_TRY(required_string(body, "content", MAX_MESSAGE_BYTES))),
                .attachment_ids = body.contains("attachment_ids")
                    ? QM_TRY(required_string_list(body, "attachment_ids", MAX_MESSAGE_ATTACHMENTS))
                    : std::vector<std::string>(),
                .capability_refs = body.contains("capability_refs")
                    ? QM_TRY(required_string_list(body, "capability_refs", MAX_CAPABILITY_REFS))
                    : std::vector<std::string>(),
                .agent_mode = QM_TRY(optional_string(body, "agent_mode")),
            };
            auto submitted = QM_TRY(services.runs.submit(submission));
            if (is_other_local_client(request.http))
                announce_message(services, submission.conversation_id, submitted);
            return submitted;
        });
}

}
